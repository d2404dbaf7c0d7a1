// The noted-id bookkeeping of the property-column caches.
#include "core/columns/property_columns_cache.h"

#include <algorithm>

namespace dadavid::core {

PropertyColumnsCache::PropertyColumnsCache(Space space, std::shared_ptr<const CommitClock> clock)
    : space_(space), clock_(std::move(clock)) {}

PropertyColumns* PropertyColumnsCache::current_mut() {
  if (!current_) return nullptr;
  // Under the exclusive lock no reader can take a new pin, and pins are only
  // ever dropped meanwhile: a count of one means no reader holds this
  // version.
  if (current_.use_count() > 1) current_ = std::make_shared<PropertyColumns>(*current_);
  return current_.get();
}

void PropertyColumnsCache::replace_current(PropertyColumns built, uint64_t txn) {
  current_ = std::make_shared<PropertyColumns>(std::move(built));
  current_txn_ = txn;
}

void PropertyColumnsCache::note_changed_ids(const std::vector<uint64_t>& ids, uint64_t txn) {
  if (ids.empty()) return;
  std::lock_guard lock(pending_mutex_);
  // Kept even when the ids are not: the full build that covers them must
  // not read a state older than their commit.
  pending_txn_ = std::max(pending_txn_, txn);
  if (!collecting_ || invalidate_all_) return;
  pending_ids_.insert(pending_ids_.end(), ids.begin(), ids.end());
  publish_pending_locked();
}

void PropertyColumnsCache::note_changed_id(uint64_t id, uint64_t txn) {
  note_changed_ids({id}, txn);
}

void PropertyColumnsCache::invalidate_all(uint64_t txn) {
  std::lock_guard lock(pending_mutex_);
  invalidate_all_ = true;
  pending_txn_ = std::max(pending_txn_, txn);
  pending_ids_.clear();
  pending_ids_.shrink_to_fit();
  publish_pending_locked();
}

bool PropertyColumnsCache::has_pending() const {
  return has_pending_.load(std::memory_order_acquire);
}

void PropertyColumnsCache::publish_pending_locked() {
  has_pending_.store(invalidate_all_ || !pending_ids_.empty(), std::memory_order_release);
}

PropertyColumnsCache::TakenChanges PropertyColumnsCache::take_pending() {
  std::lock_guard lock(pending_mutex_);
  return take_locked();
}

std::optional<PropertyColumnsCache::TakenChanges> PropertyColumnsCache::take_pending_upto(
    uint64_t txn) {
  std::lock_guard lock(pending_mutex_);
  if (pending_txn_ > txn) return std::nullopt;
  return take_locked();
}

PropertyColumnsCache::TakenChanges PropertyColumnsCache::take_locked() {
  TakenChanges taken;
  taken.ids.swap(pending_ids_);
  taken.invalidate_all = invalidate_all_;
  invalidate_all_ = false;
  pending_txn_ = 0;
  collecting_ = true;
  publish_pending_locked();
  return taken;
}

void PropertyColumnsCache::mark_refresh_failed() {
  std::lock_guard lock(pending_mutex_);
  invalidate_all_ = true;
  pending_ids_.clear();
  if (!current_) collecting_ = false;
  publish_pending_locked();
}

size_t PropertyColumnsCache::pending_count() const {
  std::lock_guard lock(pending_mutex_);
  return pending_ids_.size();
}

}  // namespace dadavid::core
