// Text forms of bytes: base64 (standard and URL-safe alphabets, written
// without "=" padding) and lower-case hex. One codec for the whole project:
// the crypto layer, the development server and the app all use these, so
// that every part writes the same texts and refuses the same inputs. Needs
// nothing but the standard library.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vel::text {

// Standard alphabet (A-Z a-z 0-9 + /), no padding. Keys and signatures.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Reads the standard alphabet without padding, or with the exact padding
// that makes the length a multiple of four. Refuses any other character,
// misplaced or excess "=", a length that leaves a single symbol, and unused
// low bits that are not zero (so every byte string has exactly one accepted
// unpadded text).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// URL-safe alphabet (A-Z a-z 0-9 - _), no padding; the same reading rules.
std::string base64url_encode(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

// Two lower-case hex digits per byte, most significant first.
std::string bytes_to_hex(std::span<const std::uint8_t> bytes);

// Reads pairs of hex digits in either case. Fails on an odd length or on any
// other character (spaces, "0x", non-ASCII). The empty text gives no bytes.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);

// The value of one hex digit in either case (0-15), or -1 for any other
// character. For readers of escapes such as "%2F".
int hex_digit_value(char c);

}  // namespace vel::text
