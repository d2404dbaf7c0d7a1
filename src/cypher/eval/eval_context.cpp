// The entity caches of the thread and the entity reads: overlay first, then
// the caches, then the stored record.
#include "cypher/eval/eval_context.h"

#include "core/errors.h"
#include "core/store/reads.h"
#include "core/store/records.h"
#include "cypher/eval/messages.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {
namespace {

thread_local std::optional<EntityCaches> t_caches;

// The last entity found at hand on this thread, per kind. A query reads
// several properties of one entity in a row (n.age > 30 AND n.name ...),
// and each read would otherwise look the entity up again in the overlay
// and in the cache. The kept map is the one a new lookup would find as long
// as neither the overlay nor the caches changed since: the two versions
// tell. Plain data, so reaching it costs no guard.
struct LastAtHand {
  uint64_t id = 0;
  const Value* props = nullptr;
  uint64_t overlay_version = 0;
  uint64_t caches_version = 0;
};
struct AtHandMemo {
  LastAtHand last[2];           // by `Entity`
  uint64_t caches_version = 1;  // changes with every change of the caches
};
thread_local AtHandMemo t_memo;

// The decoder's display text, the same that a storage read would report.
std::string decode_text(const core::msgpack::DecodeError& e) {
  return core::CoreError(e).message();
}

Result<Value, std::string> decode_blob(std::string_view blob) {
  auto map = core::decode_props(blob);
  if (!map.ok()) return err(decode_text(map.error()));
  return std::move(map).value();
}

enum class Entity : bool { Node, Edge };

// The cache of the running read-only query for `which`, or none. Looked up
// anew after every storage read instead of kept across it.
std::unordered_map<uint64_t, Value>* cache_of(Entity which) {
  if (!t_caches) return nullptr;
  return which == Entity::Node ? &t_caches->node_cache : &t_caches->edge_cache;
}

template <class Load>
EntityRead cached_read(Entity which, uint64_t id, Load&& load) {
  if (auto* cache = cache_of(which)) {
    auto it = cache->find(id);
    if (it != cache->end()) return std::optional<Value>(it->second);
  }
  auto rec = load();
  if (!rec.ok()) return err(rec.error().message());
  if (!*rec) return std::optional<Value>{};
  Value props = DADAVID_TRY(decode_blob((*rec)->props));
  if (auto* cache = cache_of(which)) {
    cache->insert_or_assign(id, props);
    ++t_memo.caches_version;
  }
  return std::optional<Value>(std::move(props));
}

// The record of an entity as a value shows it. One the running statement
// has deleted is gone from the statement's own transaction, which its reads
// go through; its value (RETURN n after DELETE n) is the map it had, read
// from the last commit (one the statement created or changed has its map in
// the overlay, which is read first).
core::CoreResult<std::optional<core::NodeRecord>> node_record(const core::GraphStorage& s,
                                                              uint64_t id) {
  if (!core::pending_node_deleted(id)) return core::load_node_record(s, id);
  core::lmdb::Txn txn = DADAVID_TRY(core::begin_own_read(s));
  return core::get_node_record(s, txn, id);
}

}  // namespace

void install_entity_caches(std::optional<EntityCaches> caches) {
  t_caches = std::move(caches);
  ++t_memo.caches_version;
}

std::optional<EntityCaches> take_entity_caches() {
  std::optional<EntityCaches> out = std::move(t_caches);
  t_caches.reset();
  ++t_memo.caches_version;
  return out;
}

void prepare_entity_cache_storage() noexcept {
  (void)t_caches.has_value();
}

namespace {

const Value* cached(Entity which, uint64_t id) {
  auto* cache = cache_of(which);
  if (!cache) return nullptr;
  auto it = cache->find(id);
  return it == cache->end() ? nullptr : &it->second;
}

}  // namespace

namespace {

const Value* at_hand(Entity which, uint64_t id) {
  AtHandMemo& memo = t_memo;
  LastAtHand& last = memo.last[static_cast<size_t>(which)];
  uint64_t overlay_version = core::write_overlay_version();
  if (last.props && last.id == id && last.overlay_version == overlay_version &&
      last.caches_version == memo.caches_version)
    return last.props;
  const Value* p = which == Entity::Node ? core::pending_node_properties_ref(id)
                                         : core::pending_edge_properties_ref(id);
  if (!p) p = cached(which, id);
  if (p) last = {id, p, overlay_version, memo.caches_version};
  return p;
}

}  // namespace

const Value* node_properties_at_hand(uint64_t id) {
  return at_hand(Entity::Node, id);
}

const Value* edge_properties_at_hand(uint64_t id) {
  return at_hand(Entity::Edge, id);
}

EntityRead load_node_properties(const core::GraphStorage& s, uint64_t id) {
  if (auto pending = pending_node_properties(id)) return std::optional<Value>(std::move(*pending));
  return cached_read(Entity::Node, id, [&] { return node_record(s, id); });
}

EntityRead load_edge_properties(const core::GraphStorage& s, uint64_t id) {
  if (auto pending = pending_edge_properties(id)) return std::optional<Value>(std::move(*pending));
  return cached_read(Entity::Edge, id, [&] { return edge_record_of(s, id); });
}

Result<Value, std::string> make_edge_value(const core::GraphStorage& s, uint64_t id) {
  if (auto pending = pending_edge_lookup(id))
    return edge_value(id, pending->start, pending->end, std::move(pending->properties));
  auto rec = edge_record_of(s, id);
  if (!rec.ok()) return err(rec.error().message());
  if (!*rec) return err(msg::edge_not_found(id));
  Value props = DADAVID_TRY(decode_blob((*rec)->props));
  return edge_value(id, (*rec)->src, (*rec)->dst, std::move(props));
}

Result<Value, std::string> make_node_value(const core::GraphStorage& s, uint64_t id) {
  auto props = DADAVID_TRY(load_node_properties(s, id));
  if (!props) return err(msg::node_not_found(id));
  return node_value(id, std::move(*props));
}

core::CoreResult<std::optional<core::EdgeRecord>> edge_record_of(const core::GraphStorage& s,
                                                                 uint64_t id) {
  if (!core::pending_edge_deleted(id)) return core::load_edge_record(s, id);
  core::lmdb::Txn txn = DADAVID_TRY(core::begin_own_read(s));
  return core::get_edge_record(s, txn, id);
}

Result<void, std::string> check_not_deleted(bool is_node, uint64_t id) {
  if (is_node ? core::pending_node_deleted(id) : core::pending_edge_deleted(id))
    return err(msg::deleted_entity_read(is_node, id));
  return {};
}

Result<std::vector<std::string>, std::string> current_node_labels(const core::GraphStorage& s,
                                                                  uint64_t id) {
  if (auto pending = pending_node_lookup(id)) return std::move(pending->labels);
  if (core::pending_node_deleted(id)) {
    // As a deleted node's value shows it: from the last commit.
    auto txn = core::begin_own_read(s);
    if (!txn.ok()) return err(core::CoreError(txn.error()).message());
    auto names = core::get_node_labels_in(s, *txn, id);
    if (!names.ok()) return err(names.error().message());
    return std::move(names).value();
  }
  auto names = core::node_label_names(s, id);
  if (!names.ok()) return err(names.error().message());
  return std::move(names).value();
}

}  // namespace dadavid::cypher
