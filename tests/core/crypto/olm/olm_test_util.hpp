// What the Olm tests share.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vel::crypto {

// The bytes of a text, as the signing and encryption calls take them.
inline std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace vel::crypto
