/*
 * Stateless helpers for random tokens, digests, text encodings, time and failure output.
 * random_token chains random_bytes and base64url, and both sha256 overloads end in the same
 * OpenSSL call. A failing random source or digest throws, while malformed percent-encoding comes
 * back as an empty optional.
 */
#include "devserver/util.hpp"

#include <cerrno>
#include <chrono>
#include <iostream>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <sys/random.h>

#include "core/text/encoding.hpp"

namespace vel::devserver {

Bytes random_bytes(std::size_t n) {
  Bytes out(n);
  std::size_t got = 0;
  while (got < n) {
    // getrandom may return fewer bytes than asked for, so the loop continues at the first unfilled
    // byte.
    const ssize_t r = ::getrandom(out.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR)
        continue;
      throw std::runtime_error("the random source failed");
    }
    got += static_cast<std::size_t>(r);
  }
  return out;
}

// n counts random bytes, not characters: 16 bytes give 22 characters.
std::string random_token(std::size_t n) {
  return base64url(random_bytes(n));
}

std::string base64url(std::span<const std::uint8_t> data) {
  return vel::text::base64url_encode(data);
}

Digest sha256(std::span<const std::uint8_t> data) {
  Digest out{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 ||
      len != out.size()) {
    throw std::runtime_error("SHA-256 failed");
  }
  return out;
}

Digest sha256(std::string_view text) {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

namespace {
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}
int hex_value(char c) {
  return vel::text::hex_digit_value(c);
}
}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, a byte above 0x7F would be negative and c >> 4 would index outside
    // kHex. 0xE9 becomes "%E9".
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: for "%4", i + 2 is 2 and so is the size, so it is
      // refused, while "%41" passes.
      if (i + 2 >= text.size())
        return std::nullopt;
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0)
        return std::nullopt;
      // The decoded byte is not looked at again, so "%2B" stays a plus even with plus_is_space,
      // and "%2541" gives "%41".
      out += static_cast<char>((hi << 4) | lo);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string json_string(std::string_view text) {
  // Invalid UTF-8 becomes U+FFFD, where the library's default would throw; valid non-ASCII text
  // stays unescaped.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void report_failure(std::exception_ptr e) {
  // A null pointer means no exception ended the task, and rethrowing it would be undefined.
  if (!e)
    return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    std::cerr << "veyra-devserver: " << ex.what() << '\n';
  } catch (...) {
    std::cerr << "veyra-devserver: unknown failure\n";
  }
}

// The result points into the caller's text and must not outlive it; text of blanks alone gives an
// empty view.
std::string_view trimmed(std::string_view text) {
  auto blank = [](char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
  };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return text;
}

}  // namespace vel::devserver
