// Opening a database directory: creation, the open-twice refusal, the stale
// snapshot file, vector records.
#include "core/store/storage.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/store/keys.h"
#include "core/store/vectors.h"
#include "core/store/writes.h"
#include "temp_db.h"

namespace dadavid::core {
namespace {

namespace fs = std::filesystem;

// The inner block sets the life of `first`: the directory counts as open for as long as that
// handle lives, so it has to be gone before the last open can succeed.
TEST(OpenGraph, CreatesMissingDirectoriesAndRefusesASecondOpen) {
  std::string root = testing::make_temp_dir();
  std::string dir = root + "/a/b";
  {
    auto first = open_graph(dir);
    ASSERT_TRUE(first.ok()) << first.error().message();
    EXPECT_TRUE(fs::exists(dir + "/data.mdb"));
    struct stat st;
    ASSERT_EQ(::stat((dir + "/data.mdb").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);  // never readable by others

    fs::create_directory_symlink(dir, root + "/link");
    // One directory under three spellings: as first given, through a symlink and with a `..` step.
    // A check that compared path text would catch only the first.
    for (std::string other : {dir, root + "/link", root + "/a/../a/b"}) {
      auto second = open_graph(other);
      ASSERT_FALSE(second.ok()) << other;
      EXPECT_EQ(second.error().message(),
                "storage: environment already open in this program; release the handle that "
                "holds it (del db, and drop every other reference to it) to be able to open it "
                "again");
    }
  }
  // Released: the directory opens again.
  EXPECT_TRUE(open_graph(root + "/link").ok());
  // The handle opened just above was a temporary, so it is released before the directory is
  // deleted. The symlink is removed as a link, without being followed.
  fs::remove_all(root);
}

TEST(OpenGraph, RemovesAStaleSnapshotFileAndReportsIoErrors) {
  std::string root = testing::make_temp_dir();
  // The stream is a temporary that closes at the end of the statement, so the bytes are on file
  // before the open looks for them.
  std::ofstream(root + "/csr_snapshot.bin") << "stale";
  ASSERT_TRUE(open_graph(root).ok());
  EXPECT_FALSE(fs::exists(root + "/csr_snapshot.bin"));

  std::ofstream(root + "/file") << "x";
  // A path beneath a regular file can never become a directory, so the open fails whatever rights
  // the test runs with.
  auto bad = open_graph(root + "/file/sub");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message().rfind("io: ", 0), 0u);
  fs::remove_all(root);
}

// An environment that holds some of the databases (made by hand here, as
// an interrupted first open or an older layout would leave it): the open
// creates the missing ones and keeps what the others hold. The open after
// it finds all twelve and reads through the same handles.
TEST(OpenGraph, CreatesTheDatabasesAnEnvironmentLacks) {
  std::string root = testing::make_temp_dir();
  {
    MDB_env* env = nullptr;
    ASSERT_EQ(mdb_env_create(&env), 0);
    // LMDB takes the database limit only between creating the environment and opening it.
    ASSERT_EQ(mdb_env_set_maxdbs(env, 12), 0);
    ASSERT_EQ(mdb_env_open(env, root.c_str(), 0, 0600), 0);
    MDB_txn* txn = nullptr;
    MDB_dbi dbi;
    ASSERT_EQ(mdb_txn_begin(env, nullptr, 0, &txn), 0);
    ASSERT_EQ(mdb_dbi_open(txn, "meta", MDB_CREATE, &dbi), 0);
    // The lengths 4 and 2 leave out the terminating zero, so the stored bytes equal the string
    // views compared below.
    MDB_val key{4, const_cast<char*>("mine")}, value{2, const_cast<char*>("ok")};
    ASSERT_EQ(mdb_put(txn, dbi, &key, &value, 0), 0);
    ASSERT_EQ(mdb_txn_commit(txn), 0);
    mdb_env_close(env);
  }
  for (int open = 0; open < 2; ++open) {
    auto graph = open_graph(root);
    ASSERT_TRUE(graph.ok()) << graph.error().message();
    const GraphStorage& s = *(*graph)->storage;
    // Declared after `graph`, so it ends first: the read transaction is over before the handle
    // goes and the next pass opens the directory again.
    auto txn = lmdb::Txn::begin_read(s.env);
    ASSERT_TRUE(txn.ok());
    EXPECT_EQ(txn->get(s.meta, "mine").value(), std::optional<std::string_view>("ok"));
    EXPECT_EQ(txn->get(s.nodes, node_key(0)).value(), std::nullopt);
    EXPECT_EQ(txn->entry_count(s.out_adj).value(), 0u);
  }
  fs::remove_all(root);
}

TEST(OpenGraph, MapSizeZeroKeepsLmdbsChoice) {
  std::string root = testing::make_temp_dir();
  EXPECT_TRUE(open_graph(root, OpenOptions{0}).ok());
  // The handle above was a temporary and is already released, so this failure is not the refusal
  // of a second open.
  EXPECT_FALSE(open_graph(root, OpenOptions{uint64_t{1} << 34}).ok());
  fs::remove_all(root);
}

class VectorRecordsTest : public testing::TempDb {};

TEST_F(VectorRecordsTest, ScanInIdOrderAndNodeRemovalDeletesTheVector) {
  EXPECT_TRUE(scan_vectors(s()).value().empty());
  for (NodeId n = 0; n < 8; ++n)
    must_write([&](lmdb::Txn& t) { return insert_node(s(), t, {}, json::Value::empty_object()); });
  // Stored as 7 and then 2, so finding 2 first in the scan shows key order and not insertion
  // order.
  put_raw(s().vectors, node_key(7), std::string(8, 'a'));
  put_raw(s().vectors, node_key(2), std::string(4, 'b'));
  auto all = scan_vectors(s()).value();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].first, 2u);
  EXPECT_EQ(all[1].second, std::string(8, 'a'));
  must_write([&](lmdb::Txn& t) { return remove_node(s(), t, 7); });
  EXPECT_EQ(scan_vectors(s()).value().size(), 1u);

  ASSERT_TRUE(put_vector_config(*handle_, testing::bytes({0, 1})).ok());
  ASSERT_TRUE(put_vector_config(*handle_, testing::bytes({2, 0})).ok());
  EXPECT_EQ(raw(s().meta, "vector_config"), testing::bytes({2, 0}));
}

}  // namespace
}  // namespace dadavid::core
