// The prefix probe of the unique check.
#include "core/index/constraint_check.h"

#include "base/bytes.h"
#include "core/index/encoding.h"

namespace dadavid::core {

CoreResult<bool> other_item_has_encoded_value(const lmdb::Txn& txn, lmdb::Dbi index_db,
                                              uint32_t owner, uint32_t prop_key,
                                              const std::string& encoded, uint64_t item) {
  auto cur = DADAVID_TRY(
      lmdb::PrefixCursor::open(txn, index_db, prop_index_prefix(owner, prop_key, encoded)));
  std::string_view k, v;
  while (DADAVID_TRY(cur.next(k, v))) {
    // The item id is the key's last 8 bytes, big-endian: with a 5-byte encoding the key has 21
    // bytes and the id starts at offset 13. The item's own entry is passed over, so rewriting an
    // unchanged value is no conflict.
    if (k.size() == 16 + encoded.size() && get_be64(ubytes(k) + 8 + encoded.size()) != item)
      return true;
  }
  return false;
}

}  // namespace dadavid::core
