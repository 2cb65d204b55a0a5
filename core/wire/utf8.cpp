#include "core/wire/utf8.hpp"

#include <cstring>

namespace vel::wire {

namespace {

bool is_cont(std::uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// Length of the sequence the lead byte announces, 0 when it can lead none.
int sequence_width(std::uint8_t b) {
  if (b < 0x80)
    return 1;
  if (b >= 0xC2 && b <= 0xDF)
    return 2;
  if (b >= 0xE0 && b <= 0xEF)
    return 3;
  if (b >= 0xF0 && b <= 0xF4)
    return 4;
  return 0;
}

// The allowed range of the second byte depends on the lead byte, which rules
// out overlong forms, surrogates and code points above U+10FFFF.
bool second_ok(std::uint8_t lead, std::uint8_t b) {
  switch (lead) {
    case 0xE0:
      return b >= 0xA0 && b <= 0xBF;
    case 0xED:
      return b >= 0x80 && b <= 0x9F;
    case 0xF0:
      return b >= 0x90 && b <= 0xBF;
    case 0xF4:
      return b >= 0x80 && b <= 0x8F;
    default:
      return is_cont(b);
  }
}

}  // namespace

std::string Utf8Fault::describe() const {
  if (error_len) {
    return "invalid utf-8 sequence of " + std::to_string(*error_len) + " bytes from index " +
           std::to_string(valid_up_to);
  }
  return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to);
}

std::optional<Utf8Fault> find_utf8_fault(std::span<const std::uint8_t> s) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Most text is ASCII: step over it eight bytes at a time.
    while (n - i >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, s.data() + i, 8);
      if (word & 0x8080808080808080ULL)
        break;
      i += 8;
    }
    if (i >= n)
      break;
    const std::uint8_t lead = s[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const int w = sequence_width(lead);
    if (w == 0)
      return Utf8Fault{i, 1};
    // Checks byte k of the sequence; a missing byte means the input ended early.
    for (int k = 1; k < w; ++k) {
      if (i + static_cast<std::size_t>(k) >= n)
        return Utf8Fault{i, std::nullopt};
      const std::uint8_t b = s[i + static_cast<std::size_t>(k)];
      const bool good = (k == 1) ? second_ok(lead, b) : is_cont(b);
      if (!good)
        return Utf8Fault{i, static_cast<std::size_t>(k)};
    }
    i += static_cast<std::size_t>(w);
  }
  return std::nullopt;
}

std::string utf8_lossy(std::span<const std::uint8_t> s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto fault = find_utf8_fault(s);
    const std::size_t good = fault ? fault->valid_up_to : s.size();
    out.append(reinterpret_cast<const char*>(s.data()), good);
    if (!fault)
      break;
    out += "\xEF\xBF\xBD";
    const std::size_t skip = fault->error_len.value_or(s.size() - good);
    s = s.subspan(good + skip);
  }
  return out;
}

}  // namespace vel::wire
