// Inputs of the app's fuzz targets: the bytes as the text a message, a mod
// or a link would carry (UTF-8, as the core hands texts over; bytes that are
// not UTF-8 become replacement characters, as they would), and the input's
// parts separated by NUL bytes.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vel::fuzz {

inline std::string_view bytes_view(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline QString text_of(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// At most `at_most` parts (the last one takes the rest, NUL bytes included).
inline std::vector<std::string_view> parts_of(std::string_view input, std::size_t at_most) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < at_most) {
    const auto end = input.find('\0');
    if (end == std::string_view::npos)
      break;
    parts.push_back(input.substr(0, end));
    input.remove_prefix(end + 1);
  }
  parts.push_back(input);
  return parts;
}

}  // namespace vel::fuzz
