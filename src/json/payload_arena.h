// Room for the payloads of one large document, taken from 64 KiB blocks in
// place of one heap allocation each. Reading a big text makes hundreds of
// thousands of payloads; from blocks they cost a pointer bump to make and
// one counter decrement to free, and the heap sees one block where it saw
// hundreds of small pieces.
//
// Payloads stay ordinary shared values: any copy may outlive the document,
// the reader and the arena, move to another thread and be released there.
// Each block counts the payloads living in it and is freed with the last
// of them, so a value kept from a document keeps its block (at most 64 KiB)
// and nothing else. For that price only large texts use an arena.
//
// Only the payload structs come from blocks; the vectors and key strings
// inside them are heap memory as always.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace dadavid::json::detail {

class PayloadArena {
 public:
  static constexpr size_t kBlockBytes = 64 * 1024;
  // Larger payloads (long strings) go to the heap.
  static constexpr size_t kMaxPayloadBytes = 4096;

  PayloadArena() = default;
  // Lets go of the block in use; its payloads keep it alive.
  ~PayloadArena();
  PayloadArena(const PayloadArena&) = delete;
  PayloadArena& operator=(const PayloadArena&) = delete;

  // 16-byte aligned room for a payload of `bytes`, or nullptr when it is
  // larger than kMaxPayloadBytes or no block could be had.
  void* take(size_t bytes) noexcept;

  // Gives back the room of a destroyed payload that came from an arena;
  // frees its block when it was the block's last.
  static void give_back(void* room) noexcept;

 private:
  struct Block;
  void leave_block() noexcept;

  Block* block_ = nullptr;
  size_t used_ = 0;
  uint64_t taken_ = 0;  // payloads taken from `block_`
};

// While it lives, payloads made on this thread come from `arena` when they
// fit (see `take_payload_room`). Scopes nest; the innermost wins.
class ArenaScope {
 public:
  explicit ArenaScope(PayloadArena& arena) noexcept;
  ~ArenaScope();
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  PayloadArena* saved_;
};

// Room from this thread's arena, or nullptr when none is set or the
// payload does not fit: the caller then takes heap memory.
void* take_payload_room(size_t bytes) noexcept;

// A new payload of type P with `extra` bytes after it: in this thread's
// arena when one is set and it fits, else on the heap. P has the flag
// `in_arena` that `destroy_payload` reads.
template <class P>
P* make_payload(size_t extra = 0) {
  if (void* room = take_payload_room(sizeof(P) + extra)) {
    auto* p = new (room) P();
    p->in_arena = true;
    return p;
  }
  return new (::operator new(sizeof(P) + extra)) P();
}

template <class P>
void destroy_payload(P* p) noexcept {
  const bool in_arena = p->in_arena;
  p->~P();
  if (in_arena)
    PayloadArena::give_back(p);
  else
    ::operator delete(p);
}

}  // namespace dadavid::json::detail
