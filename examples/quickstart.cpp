// Quickstart: open a database in a temporary directory, add two labelled
// nodes and an edge between them, read everything back and print it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/graph_handle.h"
#include "core/store/catalog.h"
#include "core/store/reads.h"
#include "core/store/write_frame.h"
#include "core/store/writes.h"
#include "json/reader.h"
#include "json/writer.h"

using namespace dadavid;

namespace {

// Returns 1 so that a caller can report an error and hand back the exit status in one statement.
int fail(const std::string& what) {
  std::fprintf(stderr, "quickstart: %s\n", what.c_str());
  return 1;
}

}  // namespace

int demo(const std::string& dir) {
  auto opened = core::open_graph(dir);
  if (!opened) return fail(opened.error().message());
  // The first star unwraps the result, the second the pointer in it. `db` and `s` only refer to
  // what `opened` holds, so `opened` must outlive them.
  const core::GraphHandle& db = **opened;
  const core::GraphStorage& s = db.store();

  auto alice_props = json::read_json(R"({"name": "Alice", "age": 34})").value();
  auto bob_props = json::read_json(R"({"name": "Bob", "score": 0.5})").value();
  auto since = json::read_json(R"({"since": 2019})").value();

  // One write transaction for the three items: all of them or none.
  struct Ids {
    core::NodeId alice, bob;
    core::EdgeId knows;
  };
  // The return type is spelled out because `return ids` alone would make the lambda return a plain
  // `Ids`, with no room for an error.
  auto written = core::run_write(db, [&](core::lmdb::Txn& txn) -> core::CoreResult<Ids> {
    Ids ids{};
    ids.alice = DADAVID_TRY(core::insert_node(s, txn, {"Person", "Admin"}, alice_props));
    ids.bob = DADAVID_TRY(core::insert_node(s, txn, {"Person"}, bob_props));
    // The edge names its ends by the ids the two inserts returned, so both nodes must come first.
    ids.knows = DADAVID_TRY(core::insert_edge(s, txn, ids.alice, ids.bob, "KNOWS", since));
    return ids;
  });
  if (!written) return fail(written.error().message());

  for (core::NodeId id : {written->alice, written->bob}) {
    auto labels = core::node_label_names(s, id).value();
    auto rec = core::load_node_record(s, id).value();
    auto props = core::decode_props(rec->props).value();
    std::string line = "node " + std::to_string(id) + " [";
    // The separator goes before every label but the first: labels X and Y give "X, Y".
    for (size_t i = 0; i < labels.size(); ++i) line += (i ? ", " : "") + labels[i];
    std::printf("%s] %s\n", line.c_str(), json::to_json(props).c_str());
  }
  auto edge = core::load_edge_record(s, written->knows).value();
  auto edge_props = core::decode_props(edge->props).value();
  std::printf("edge %llu: %llu -KNOWS-> %llu %s\n", static_cast<unsigned long long>(written->knows),
              static_cast<unsigned long long>(edge->src),
              static_cast<unsigned long long>(edge->dst), json::to_json(edge_props).c_str());
  // Prints 2: the directory is new, and both nodes carry the label.
  std::printf("Person nodes: %llu\n",
              static_cast<unsigned long long>(core::label_node_count(s, "Person").value()));

  return 0;
}

int main() {
  // `mkdtemp` replaces the six X's in place, so `dir` must be writable and afterwards holds the
  // real path.
  std::string dir = (std::filesystem::temp_directory_path() / "dadavid-quickstart-XXXXXX").string();
  if (!::mkdtemp(dir.data())) return fail("cannot create a temporary directory");
  int rc = demo(dir);  // the database is closed when demo returns
  // Runs when `demo` returns an error code too, so a reported failure leaves no directory behind.
  std::filesystem::remove_all(dir);
  return rc;
}
