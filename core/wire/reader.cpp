/*
 * Holds the reader's slower paths: throwing its faults, reading floats, and dealing with values a
 * decoder rejects or ignores. For a rejected value, fail_invalid_type lets found read on and
 * describe it before throwing, so a fault inside that value, such as a short payload, is reported
 * instead. For an ignored value, skip_value counts its way to the end. Both move the one shared
 * position and draw on the same depth budget.
 */
#include "core/wire/reader.hpp"

#include <bit>
#include <vector>

namespace vel::wire {

namespace fail {
void marker_read_eof() {
  throw err::marker_read_eof();
}
void data_read_short() {
  throw err::data_read_short();
}
void data_read_payload() {
  throw err::data_read_payload();
}
void expansion_limit() {
  throw err::expansion_limit();
}
void depth_limit() {
  throw err::depth_limit();
}
}  // namespace fail

double Reader::float_value(std::uint8_t m) {
  if (m == 0xca)
    return std::bit_cast<float>(be<std::uint32_t>());
  return std::bit_cast<double>(be<std::uint64_t>());
}

std::string Reader::found(std::uint8_t m) {
  using namespace marker;
  if (is_int(m)) {
    const WireInt v = int_value(m);
    // Only values below zero go through the signed form; a uint64 above the int64 range would
    // otherwise print as negative.
    return v.negative ? found_integer(v.as_signed()) : found_unsigned(v.magnitude_or_value);
  }
  if (is_str(m)) {
    auto b = str_bytes(m);
    if (auto fault = find_utf8_fault(b))
      throw err::invalid_utf8(*fault);
    return found_string(as_text(b));
  }
  if (is_bin(m)) {
    bin_bytes(m);
    return std::string(kFoundBytes);
  }
  if (is_array(m)) {
    array_len(m);
    // The unit is not given back and the elements stay unread, so the reader is left inside the
    // array.
    enter();
    return std::string(kFoundSeq);
  }
  if (is_map(m)) {
    map_len(m);
    enter();
    return std::string(kFoundMap);
  }
  if (is_ext(m)) {
    std::uint32_t len = 0;
    switch (m) {
      case 0xd4:
        len = 1;
        break;
      case 0xd5:
        len = 2;
        break;
      case 0xd6:
        len = 4;
        break;
      case 0xd7:
        len = 8;
        break;
      case 0xd8:
        len = 16;
        break;
      case 0xc7:
        len = be<std::uint8_t>();
        break;
      case 0xc8:
        len = be<std::uint16_t>();
        break;
      default:
        len = be<std::uint32_t>();
        break;
    }
    enter();
    (void)be<std::uint8_t>();  // the extension type
    payload(len);
    return std::string(kFoundExt);
  }
  switch (m) {
    case kNil:
      return std::string(kFoundNil);
    case kFalse:
      return found_bool(false);
    case kTrue:
      return found_bool(true);
    case 0xca:
      return found_float(float_value(m), true);
    case 0xcb:
      return found_float(float_value(m), false);
    default:
      throw err::wrong_marker(m);  // the reserved marker
  }
}

void Reader::fail_invalid_type(std::uint8_t m, std::string_view expected) {
  const std::string f = found(m);
  throw err::invalid_type(f, expected);
}

void Reader::skip_value() {
  using namespace marker;
  // Values still to skip at each open level; the depth budget bounds its size.
  std::vector<std::uint64_t> open;
  // For [1, [2]] this goes 1, 0, then 2 inside the outer list, 1, 0, then 1 inside the inner one,
  // 0, and both levels pop.
  std::uint64_t left = 1;
  for (;;) {
    while (left == 0) {
      if (open.empty())
        return;
      left = open.back();
      open.pop_back();
      leave();
    }
    --left;
    const std::uint8_t m = take();
    if (is_pos_fixint(m) || is_neg_fixint(m) || m == kNil || m == kFalse || m == kTrue)
      continue;
    if (is_str(m)) {
      // Only the length is checked here, so ignored text need not be valid UTF-8.
      str_bytes(m);
    } else if (is_bin(m)) {
      bin_bytes(m);
    } else if (is_int(m)) {
      int_value(m);
    } else if (m == 0xca || m == 0xcb) {
      float_value(m);
    } else if (is_array(m) || is_map(m)) {
      // Doubled in 64 bits, since 2^31 map entries would wrap to 0 in 32.
      const std::uint64_t n = is_array(m) ? array_len(m) : std::uint64_t{map_len(m)} * 2;
      enter();
      open.push_back(left);
      left = n;
    } else if (is_ext(m)) {
      found(m);  // reads the extension whole, taking a unit of depth
      // Gives back the unit found took, as an extension opens no level here.
      leave();
    } else {
      throw err::wrong_marker(m);
    }
  }
}

}  // namespace vel::wire
