// Opening a database directory.
#include "core/store/storage.h"

#include <filesystem>
#include <system_error>

namespace dadavid::core {

namespace {

struct DbSpec {
  const char* name;
  unsigned flags;
  lmdb::Dbi GraphStorage::*slot;
};

constexpr unsigned kDupFixed = MDB_DUPSORT | MDB_DUPFIXED;

// The order of creation is the order of the handles in `GraphStorage`.
const DbSpec kDatabases[] = {
    {"nodes", 0, &GraphStorage::nodes},
    {"edges", 0, &GraphStorage::edges},
    {"out_adj", kDupFixed, &GraphStorage::out_adj},
    {"in_adj", kDupFixed, &GraphStorage::in_adj},
    {"label_idx", 0, &GraphStorage::label_idx},
    {"type_idx", 0, &GraphStorage::type_idx},
    {"node_prop_idx", 0, &GraphStorage::node_prop_idx},
    {"edge_prop_idx", 0, &GraphStorage::edge_prop_idx},
    {"fts_postings", kDupFixed, &GraphStorage::fts_postings},
    {"fts_docs", 0, &GraphStorage::fts_docs},
    {"vectors", 0, &GraphStorage::vectors},
    {"meta", 0, &GraphStorage::meta},
};

// Opens the twelve databases in `txn`, with `extra` added to each one's
// flags; fails at the first that cannot be opened.
lmdb::LmdbResult<void> open_databases(lmdb::Txn& txn, GraphStorage& storage, unsigned extra) {
  for (const DbSpec& db : kDatabases)
    storage.*(db.slot) = DADAVID_TRY(txn.open_dbi(db.name, db.flags | extra));
  return {};
}

// A database that exists already is opened in a read transaction, which
// never waits: another process's COPY or IMPORT may hold the one write
// transaction for minutes. Handles opened in a read transaction join the
// environment when it commits (an abort would close them). Returns false
// when a database is missing, so that the caller creates them.
lmdb::LmdbResult<bool> open_existing(GraphStorage& storage) {
  lmdb::Txn txn = DADAVID_TRY(lmdb::Txn::begin_read(storage.env));
  auto opened = open_databases(txn, storage, 0);
  if (!opened.ok()) {
    if (opened.error().is_not_found()) return false;
    return err(std::move(opened).error());
  }
  DADAVID_TRY(txn.commit());
  return true;
}

// Creating the databases is a write, so it waits for any other writer.
// Those that exist meanwhile (another process created them) open unchanged.
lmdb::LmdbResult<void> create_databases(GraphStorage& storage) {
  lmdb::Txn txn = DADAVID_TRY(lmdb::Txn::begin_write(storage.env));
  DADAVID_TRY(open_databases(txn, storage, MDB_CREATE));
  return txn.commit();
}

}  // namespace

CoreResult<std::shared_ptr<GraphStorage>> open_storage(const std::string& path,
                                                       const OpenOptions& opts) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return err(CoreError::io_errno(ec.value()));

  lmdb::EnvOptions env_opts;
  // Shifting by 30 wraps for sizes of 2^34 GiB and more; refuse those instead
  // of mapping a meaningless size.
  if (opts.map_size_gb >= (uint64_t{1} << 34))
    return err(CoreError(lmdb::LmdbError::system(
        EINVAL, "map size of " + std::to_string(opts.map_size_gb) + " GiB is too large")));
  env_opts.map_size = opts.map_size_gb << 30;
  env_opts.max_dbs = 12;
  // Reads nest on threads that hold other transactions (a reader inside a
  // query, a writer reading through its own read), so read transactions must
  // not be bound to their thread.
  env_opts.flags = MDB_NOTLS;
  env_opts.mode = 0600;

  auto storage = std::make_shared<GraphStorage>();
  storage->env = DADAVID_TRY(lmdb::open_env(path, env_opts));
  // LMDB lets one transaction at a time open database handles; nothing else
  // reaches the environment before `open_storage` returns it.
  if (!DADAVID_TRY(open_existing(*storage))) DADAVID_TRY(create_databases(*storage));

  std::filesystem::remove(std::filesystem::path(path) / "csr_snapshot.bin", ec);
  return storage;
}

}  // namespace dadavid::core
