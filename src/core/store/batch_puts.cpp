// Appending cursors, sorted key lists and in-memory counters of a batch.
#include "core/store/batch_puts.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "core/store/catalog.h"

namespace dadavid::core {

// Writes a batch's records through cursors that append while LMDB accepts it and search for the
// place otherwise. Keys that can wait are gathered in one byte buffer, sorted by their leading
// bytes and put together. Id counters and per-id counts are read from `meta` at first use and
// changed in memory, so `meta` holds the old values until `flush`, which has to run before the
// transaction commits.
CoreResult<AppendCursor> AppendCursor::open(const lmdb::Txn& txn, lmdb::Dbi db, bool dup_sort) {
  AppendCursor c;
  c.cur_ = DADAVID_TRY(lmdb::Cursor::open(txn, db));
  c.flags_ = dup_sort ? MDB_APPENDDUP : MDB_APPEND;
  return c;
}

bool is_key_exists(const lmdb::LmdbError& e) {
  return e.form == lmdb::LmdbError::Form::Code && e.code == MDB_KEYEXIST;
}

CoreResult<bool> AppendCursor::try_append(lmdb::Cursor& cur, std::string_view key,
                                          std::string_view value, unsigned flags) {
  auto appended = cur.put(key, value, flags);
  if (appended.ok()) return true;
  if (!is_key_exists(appended.error())) return err(CoreError(appended.error()));
  return false;
}

CoreResult<void> AppendCursor::put_at_end(lmdb::Cursor& cur, std::string_view key,
                                          std::string_view value) {
  // Unlike `put`, a refusal is not remembered: the caller judges each key anew, so one misplaced
  // key does not end appending for the rest.
  if (DADAVID_TRY(try_append(cur, key, value, MDB_APPEND))) return {};
  DADAVID_TRY(cur.put(key, value, 0));
  return {};
}

CoreResult<void> AppendCursor::put(std::string_view key, std::string_view value) {
  if (flags_ != 0) {
    if (DADAVID_TRY(try_append(cur_, key, value, flags_))) return {};
    flags_ = 0;
  }
  DADAVID_TRY(cur_.put(key, value, 0));
  return {};
}

void SortedKeys::end_key(size_t start) {
  // The key is held as an offset, not a pointer, because `bytes_` may move its storage as later
  // keys are appended.
  Key k{{0, 0, 0}, static_cast<uint32_t>(start), static_cast<uint32_t>(bytes_.size() - start)};
  unsigned char head[24] = {};
  std::memcpy(head, bytes_.data() + start, std::min<size_t>(k.length, sizeof head));
  // Read big-endian, the integers compare as the bytes do: "ab" becomes 0x6162000000000000, below
  // "b" at 0x6200000000000000.
  for (int i = 0; i < 3; ++i) k.head[i] = get_be64(head + 8 * i);
  keys_.push_back(k);
}

CoreResult<void> SortedKeys::put_all(const lmdb::Txn& txn, lmdb::Dbi db) {
  if (keys_.empty()) return {};
  // By the heads alone, ties in the order the keys came: exact for keys
  // that differ within their first 24 bytes, and near enough otherwise.
  // The order only makes the puts faster; what is stored is the same in
  // any order.
  std::sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) {
    for (int i = 0; i < 3; ++i)
      if (a.head[i] != b.head[i]) return a.head[i] < b.head[i];
    return a.offset < b.offset;
  });
  // A key above every key of the database goes to its end by MDB_APPEND,
  // without a search: all of them when the database was empty.
  lmdb::Cursor cur = DADAVID_TRY(lmdb::Cursor::open(txn, db));
  std::string_view last_key, last_value;
  const bool any = DADAVID_TRY(cur.get(MDB_LAST, last_key, last_value));
  // Copied, because the view points into a database page that the puts below may change.
  std::string greatest(any ? last_key : std::string_view());
  bool have_greatest = any;
  BatchStop stop;
  for (const Key& k : keys_) {
    DADAVID_TRY(stop.step());
    std::string_view key(bytes_.data() + k.offset, k.length);
    // Keys sharing their first 24 bytes may come out of order, and a repeated key equals
    // `greatest`; both take the searched put, which leaves `greatest` as it is.
    if (!have_greatest || key > greatest) {
      DADAVID_TRY(AppendCursor::put_at_end(cur, key, {}));
      greatest.assign(key);
      have_greatest = true;
    } else {
      DADAVID_TRY(cur.put(key, {}, 0));
    }
  }
  keys_.clear();
  bytes_.clear();
  return {};
}

CoreResult<uint64_t> BatchCounter::allocate(const GraphStorage& s, const lmdb::Txn& txn) {
  if (!loaded_) {
    next_ = DADAVID_TRY(read_u64_meta(s, txn, key_, "counter must be 8 bytes"));
    loaded_ = true;
  }
  // Hands out the value before the increment: with 7 stored, the first id is 7 and a flush then
  // writes 8.
  return next_++;
}

CoreResult<void> BatchCounter::flush(const GraphStorage& s, lmdb::Txn& txn) {
  if (!loaded_) return {};
  return put_u64_meta(s, txn, key_, next_);
}

CoreResult<void> BatchCounts::add(const GraphStorage& s, const lmdb::Txn& txn, uint32_t id,
                                  int64_t delta) {
  // `last_` starts at SIZE_MAX, so the size test also keeps the first call from indexing an empty
  // list.
  if (last_ < counts_.size() && counts_[last_].first == id) {
    counts_[last_].second = count_after(counts_[last_].second, delta);
    return {};
  }
  auto [it, fresh] = where_.try_emplace(id, counts_.size());
  if (fresh) {
    auto stored = read_u64_meta(s, txn, key_of_(id), "counter must be 8 bytes");
    if (!stored.ok()) {
      // The index was entered before the read. Left behind, it would name a slot that `counts_`
      // never gained, and the next change of this id would index past the end.
      where_.erase(it);
      return err(std::move(stored).error());
    }
    counts_.emplace_back(id, *stored);
  }
  last_ = it->second;
  uint64_t& count = counts_[last_].second;
  count = count_after(count, delta);
  return {};
}

CoreResult<void> BatchCounts::flush(const GraphStorage& s, lmdb::Txn& txn) {
  for (const auto& [id, count] : counts_) DADAVID_TRY(put_u64_meta(s, txn, key_of_(id), count));
  return {};
}

}  // namespace dadavid::core
