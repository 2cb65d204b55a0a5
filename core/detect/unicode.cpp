#include "core/detect/unicode.hpp"

#include <climits>
#include <cstdint>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vel::detect {

std::string lower_case(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
    // Beyond ICU's length limit; such a text is not a name, and leaving it
    // unchanged keeps every comparison well defined.
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // "" is ICU's root locale: no Turkish or Lithuanian special rules, whatever
  // the process's default locale is.
  icu::CaseMap::utf8ToLower("", 0,
                            icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())),
                            sink, nullptr, status);
  if (U_FAILURE(status)) {
    // Case mapping of in-range UTF-8 does not fail; should it, the text stays
    // as it was rather than becoming empty.
    return std::string(text);
  }
  return out;
}

namespace {

const auto* bytes_of(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  const auto* s = bytes_of(text);
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) {
      break;
    }
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t prev = end;
    UChar32 c = 0;
    U8_PREV(s, begin, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) {
      break;
    }
    end = prev;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string_view first_scalars(std::string_view text, std::size_t count) {
  const auto* s = bytes_of(text);
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  for (std::size_t i = 0; i < count && at < length; ++i) {
    U8_FWD_1(s, at, length);
  }
  return text.substr(0, static_cast<std::size_t>(at));
}

}  // namespace vel::detect
