#include "core/wire/writer.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace vel::wire {
namespace {

// The room of writers with their own room, kept per thread between writers so
// that encoding a frame allocates only its result. One writer at a time holds
// it; a writer opened inside another starts with none. Room beyond kKeep (a
// large file in a frame) is given back at once rather than held by the thread.
struct Room {
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
  bool held = false;
  ~Room() { delete[] data; }
};
constexpr std::size_t kFirstRoom = 1024;
constexpr std::size_t kKeep = 256 * 1024;
thread_local Room t_room;

// The size of the last frame a writer for a frame handed over on this thread
// (at most kKeep): the next one starts with room for it and a quarter more,
// so that frames of a steady size are written without growing.
constexpr std::size_t kFirstFrame = 256;
thread_local std::size_t t_frame_size = 0;

// Clears memory the compiler may not elide although it is released next.
void wipe(std::uint8_t* p, std::size_t n) {
  if (n == 0)
    return;
  std::fill_n(p, n, std::uint8_t{0});
  asm volatile("" : : "r"(p) : "memory");
}

}  // namespace

Writer::Writer() : mode_(Mode::Own) {
  Room& r = t_room;
  if (r.held) {
    base_ = cur_ = end_ = nullptr;
    return;
  }
  r.held = true;
  holds_room_ = true;
  base_ = r.data;
  cur_ = base_;
  end_ = base_ + r.size;
}

Writer::Writer(ForFrame) : mode_(Mode::Own) {
  const std::size_t last = t_frame_size;
  const std::size_t cap = std::max(kFirstFrame, (last + last / 4 + 63) & ~std::size_t{63});
  base_ = new std::uint8_t[cap];  // not zero-filled
  cur_ = base_;
  end_ = base_ + cap;
}

FrameBytes Writer::take() {
  const auto used = static_cast<std::size_t>(cur_ - base_);
  t_frame_size = std::min(used, kKeep);
  FrameBytes out(std::unique_ptr<std::uint8_t[]>(base_), used);
  base_ = cur_ = end_ = nullptr;
  return out;
}

Writer::~Writer() {
  finish();
  if (mode_ != Mode::Own)
    return;
  if (wipe_)
    wipe(base_, static_cast<std::size_t>(cur_ - base_));
  const auto size = static_cast<std::size_t>(end_ - base_);
  Room& r = t_room;
  if (holds_room_) {
    // The room this writer took, or what it grew into (the first is gone).
    r.held = false;
    if (size <= kKeep) {
      r.data = base_;
      r.size = size;
      return;
    }
    r.data = nullptr;
    r.size = 0;
  }
  delete[] base_;
}

bool Writer::grow(std::size_t n) {
  const auto used = static_cast<std::size_t>(cur_ - base_);
  const auto size = static_cast<std::size_t>(end_ - base_);
  switch (mode_) {
    case Mode::Count:
      counted_ += used;
      cur_ = base_;
      if (n > kCountRoom) {
        counted_ += n;
        return false;
      }
      return true;
    case Mode::Append: {
      std::size_t cap = std::max<std::size_t>({out_->capacity(), size * 2, 256});
      while (cap - used < n)
        cap *= 2;
      out_->resize(cap);
      base_ = out_->data();
      cur_ = base_ + used;
      end_ = base_ + cap;
      return true;
    }
    case Mode::Own:
      break;
  }
  std::size_t cap = std::max(size * 2, kFirstRoom);
  while (cap - used < n)
    cap *= 2;
  auto* data = new std::uint8_t[cap];  // not zero-filled
  if (used)
    std::memcpy(data, base_, used);
  if (wipe_)
    wipe(base_, used);
  delete[] base_;
  base_ = data;
  cur_ = base_ + used;
  end_ = base_ + cap;
  return true;
}

void Writer::check_len(std::uint64_t n) {
  if (n > 0xffffffffULL) {
    throw EncodeError{"length " + std::to_string(n) + " exceeds the 32-bit limit of the format"};
  }
}

}  // namespace vel::wire
