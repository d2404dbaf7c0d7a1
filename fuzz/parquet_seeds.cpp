// Writes small valid Parquet files of this system's writer into a
// directory, as seeds of the reader fuzzer: nodes with every column kind,
// relationships, an empty file and one of several row groups.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "io/parquet/export_batch.h"
#include "io/parquet/writer.h"
#include "json/reader.h"

using namespace dadavid;
using namespace dadavid::parquet;

namespace {
void seed(const std::string& dir, const std::string& name, const std::vector<const char*>& texts,
          bool is_edges, int64_t group_rows) {
  std::vector<json::Value> rows;
  std::vector<std::string> keys;
  for (const char* t : texts) {
    rows.push_back(json::read_json(t).value());
    for (const auto& m : rows.back().as_object())
      if (!m.key.starts_with("_")) keys.push_back(m.key);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  auto batch = build_export_batch(rows, keys, infer_column_types(rows, keys), is_edges);
  auto bytes = write_parquet_bytes(batch.value(), group_rows);
  std::ofstream(dir + "/" + name + ".parquet", std::ios::binary) << bytes.value();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string dir = argv[1];
  seed(dir, "nodes",
       {R"({"_id":0,"_labels":["A","B"],"i":1,"f":0.5,"b":true,"s":"x","j":[1,{"k":null}]})",
        R"({"_id":1,"_labels":[],"i":null,"f":2.5,"b":false,"s":"yz","j":"t"})",
        R"({"_id":2,"i":-7})"},
       false, kMaxRowGroupRows);
  seed(dir, "edges",
       {R"({"_from":0,"_to":1,"_type":"R","w":3})", R"({"_from":1,"_to":2,"_type":"S"})"}, true,
       kMaxRowGroupRows);
  seed(dir, "empty", {}, false, kMaxRowGroupRows);
  seed(dir, "groups",
       {R"({"_id":0,"_labels":["A"]})", R"({"_id":1})", R"({"_id":2,"_labels":["B","C"]})"}, false,
       1);
  return 0;
}
