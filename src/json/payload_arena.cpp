// Blocks of payload room with their live counts.
#include "json/payload_arena.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace dadavid::json::detail {

// A block's counter holds the payloads living in it plus, while an arena
// still takes room from it, a bias far above any count of payloads. The
// arena counts what it takes without touching the shared counter, and on
// leaving trades the bias for that count; a payload released meanwhile on
// another thread therefore never sees the counter reach zero early.
struct PayloadArena::Block {
  std::atomic<uint64_t> live;
};

namespace {

constexpr uint64_t kBias = uint64_t{1} << 62;
// The first payload starts after the header, 16-byte aligned.
constexpr size_t kHeaderBytes = 16;
static_assert(kHeaderBytes >= sizeof(std::atomic<uint64_t>));

thread_local PayloadArena* t_arena = nullptr;

}  // namespace

PayloadArena::~PayloadArena() {
  leave_block();
}

void PayloadArena::leave_block() noexcept {
  if (!block_) return;
  if (block_->live.fetch_sub(kBias - taken_, std::memory_order_acq_rel) == kBias - taken_)
    std::free(block_);
  block_ = nullptr;
}

void* PayloadArena::take(size_t bytes) noexcept {
  bytes = (bytes + 15) & ~size_t{15};
  if (bytes > kMaxPayloadBytes) return nullptr;
  if (!block_ || used_ + bytes > kBlockBytes) {
    leave_block();
    void* mem = std::aligned_alloc(kBlockBytes, kBlockBytes);
    if (!mem) return nullptr;
    block_ = new (mem) Block{kBias};
    used_ = kHeaderBytes;
    taken_ = 0;
  }
  void* room = reinterpret_cast<char*>(block_) + used_;
  used_ += bytes;
  ++taken_;
  return room;
}

void PayloadArena::give_back(void* room) noexcept {
  auto* block = reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(room) &
                                         ~static_cast<uintptr_t>(kBlockBytes - 1));
  if (block->live.fetch_sub(1, std::memory_order_acq_rel) == 1) std::free(block);
}

ArenaScope::ArenaScope(PayloadArena& arena) noexcept : saved_(t_arena) {
  t_arena = &arena;
}

ArenaScope::~ArenaScope() {
  t_arena = saved_;
}

void* take_payload_room(size_t bytes) noexcept {
  return t_arena ? t_arena->take(bytes) : nullptr;
}

}  // namespace dadavid::json::detail
