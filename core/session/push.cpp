/*
 * Opens sealed push payloads and builds the messages that register or drop a push endpoint.
 * Opening runs in a fixed order: the key is decoded and its length checked, the text is trimmed
 * and decoded, the blob is opened, and the plaintext is checked as UTF-8. A failure at any of
 * these steps gives the same empty result, so a caller cannot tell a wrong key from a damaged
 * payload. The message builders only move their arguments into place and share no state with the
 * opening.
 */
#include "core/session/push.hpp"

#include <utility>

#include "core/crypto/encoding.hpp"
#include "core/crypto/labels.hpp"
#include "core/crypto/sealed.hpp"
#include "core/crypto/secret.hpp"
#include "core/wire/utf8.hpp"

namespace vel::session {

namespace {

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// The well-formed UTF-8 sequence at the start of `s`: its scalar value and
// length; none for an invalid sequence.
std::optional<std::pair<char32_t, std::size_t>> decode_first(std::string_view s) {
  if (s.empty())
    return std::nullopt;
  const auto lead = static_cast<unsigned char>(s[0]);
  std::size_t len = 0;
  char32_t cp = 0;
  if (lead < 0x80)
    return std::pair<char32_t, std::size_t>{lead, 1};
  // 0xc0 and 0xc1 could only start overlong two-byte forms, so they are refused here and the
  // overlong test below needs only lengths 3 and 4.
  if (lead >= 0xc2 && lead <= 0xdf) {
    len = 2;
    cp = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    len = 3;
    cp = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    len = 4;
    cp = lead & 0x07;
  } else {
    return std::nullopt;
  }
  // Keeps the loop below from reading past the end of a truncated sequence.
  if (s.size() < len)
    return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xc0) != 0x80)
      return std::nullopt;
    // For e2 80 83, cp goes 0x2, 0x80, 0x2003, which counts as white space.
    cp = (cp << 6) | (b & 0x3f);
  }
  const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
    return std::nullopt;
  return std::pair<char32_t, std::size_t>{cp, len};
}

// `s` without Unicode white space at either end. Trimming stops at an
// invalid sequence; what remains then fails as hex anyway.
std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    const auto first = decode_first(s);
    if (!first || !is_white_space(first->first))
      break;
    s.remove_prefix(first->second);
  }
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    // Steps back over at most three continuation bytes, the most a four-byte sequence can have.
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) {
      --start;
    }
    const auto last = decode_first(s.substr(start));
    // The sequence must end exactly where `s` ends: in 20 80 the space decodes with length 1, but
    // a stray byte follows it, so trimming stops.
    if (!last || start + last->second != s.size() || !is_white_space(last->first))
      break;
    s.remove_suffix(last->second);
  }
  return s;
}

}  // namespace

std::optional<std::string> open_push(std::string_view key_hex, std::string_view message_hex) {
  try {
    auto key_bytes = crypto::hex_decode(key_hex);
    if (!key_bytes || key_bytes->size() != 32)
      return std::nullopt;
    // The fixed-size span relies on the length check above.
    const crypto::SecretArray<32> key(std::span<const std::uint8_t, 32>(key_bytes->data(), 32));
    sodium_memzero(key_bytes->data(), key_bytes->size());

    const auto payload = crypto::hex_decode(trim_white_space(message_hex));
    if (!payload)
      return std::nullopt;

    // The label is authenticated with the blob, so one sealed under the same key with another
    // label does not open.
    auto opened = crypto::open_blob(key.span(), crypto::label_bytes(crypto::PUSH_LABEL), *payload);
    if (!opened || !wire::is_valid_utf8(*opened))
      return std::nullopt;
    return std::string(opened->begin(), opened->end());
  } catch (...) {
    // Out of memory or an internal library failure: still no payload.
    return std::nullopt;
  }
}

wire::ClientMsg register_push_msg(std::string endpoint, std::string p256dh, std::string auth,
                                  std::vector<std::int64_t> muted_channels,
                                  std::vector<std::int64_t> muted_servers) {
  return wire::client_msg::RegisterPush{std::move(endpoint),      std::move(p256dh),
                                        std::move(auth),          std::move(muted_channels),
                                        std::move(muted_servers), std::nullopt};
}

wire::ClientMsg register_push_topic_msg(std::string endpoint, std::string key,
                                        std::vector<std::int64_t> muted_channels,
                                        std::vector<std::int64_t> muted_servers) {
  // `key` is set even when the text is empty, which keeps this distinct from the form
  // register_push_msg builds.
  return wire::client_msg::RegisterPush{
      std::move(endpoint),      std::string(), std::string(), std::move(muted_channels),
      std::move(muted_servers), std::move(key)};
}

wire::ClientMsg unregister_push_msg(std::string endpoint) {
  return wire::client_msg::UnregisterPush{std::move(endpoint)};
}

}  // namespace vel::session
