#include "core/wire/writer.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace vel::wire {
namespace {

// The room of writers with their own room, kept per thread between writers so
// that encoding a frame allocates only its result. Room beyond kKeep (a large
// file in a frame) is given back at once rather than held by the thread.
struct Room {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
};
constexpr std::size_t kFirstRoom = 1024;
constexpr std::size_t kKeep = 256 * 1024;
thread_local Room t_room;

// Clears memory the compiler may not elide although it is released next.
void wipe(std::uint8_t* p, std::size_t n) {
  if (n == 0)
    return;
  std::fill_n(p, n, std::uint8_t{0});
  asm volatile("" : : "r"(p) : "memory");
}

}  // namespace

Writer::Writer() : mode_(Mode::Own) {
  // A writer nested in another on the same thread finds the room taken and
  // starts with none of its own.
  Room r = std::exchange(t_room, Room{});
  base_ = r.data.release();
  cur_ = base_;
  end_ = base_ + r.size;
}

Writer::~Writer() {
  finish();
  if (mode_ != Mode::Own)
    return;
  const auto size = static_cast<std::size_t>(end_ - base_);
  std::unique_ptr<std::uint8_t[]> data(base_);
  if (wipe_)
    wipe(base_, static_cast<std::size_t>(cur_ - base_));
  if (size <= kKeep && size > t_room.size)
    t_room = Room{std::move(data), size};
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
  auto data = std::make_unique_for_overwrite<std::uint8_t[]>(cap);
  if (used)
    std::memcpy(data.get(), base_, used);
  std::unique_ptr<std::uint8_t[]> old(base_);
  if (wipe_)
    wipe(base_, used);
  base_ = data.release();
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
