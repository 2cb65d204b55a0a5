#include "core/wire/writer.hpp"

#include <algorithm>

namespace vel::wire {

void Writer::grow(std::size_t n) {
  std::size_t cap = std::max<std::size_t>({out_->capacity(), out_->size() * 2, 256});
  while (cap - len_ < n)
    cap *= 2;
  out_->resize(cap);
}

void Writer::check_len(std::uint64_t n) {
  if (n > 0xffffffffULL) {
    throw EncodeError{"length " + std::to_string(n) + " exceeds the 32-bit limit of the format"};
  }
}

}  // namespace vel::wire
