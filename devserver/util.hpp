// Small helpers of the development server: randomness, digests, base64url,
// percent-encoding and JSON strings.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vel::devserver {

using Bytes = std::vector<std::uint8_t>;
using Digest = std::array<std::uint8_t, 32>;

// n bytes from the kernel's random source; throws std::runtime_error when it fails.
Bytes random_bytes(std::size_t n);

// base64url of n random bytes, without padding: tokens, codes, invite codes.
std::string random_token(std::size_t n);

// RFC 4648 URL-safe base64 without "=" padding.
std::string base64url(std::span<const std::uint8_t> data);

Digest sha256(std::span<const std::uint8_t> data);
Digest sha256(std::string_view text);

// Every byte outside A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string percent_encode(std::string_view text);

// Undoes percent-encoding; "+" reads as a blank when plus_is_space. None for a
// malformed escape.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space);

// A JSON string literal: quotes, backslashes and control characters escaped.
std::string json_string(std::string_view text);

// The text without ASCII blanks (space, tab, line feed, carriage return) at
// either end.
std::string_view trimmed(std::string_view text);

// Wall-clock milliseconds since the Unix epoch.
std::int64_t now_ms();

// Prints what ended a background task (the completion of every co_spawn).
void report_failure(std::exception_ptr e);

}  // namespace vel::devserver
