/*
 * Builds the sign-in address, the bot credential and webhook envelopes, and tests message texts
 * for their leading markers. Sign-in and bot credential both start from fresh random bytes and end
 * in URL-safe base64, and the webhook and content functions work on plain strings. Nothing is kept
 * between calls, so a caller must hold on to the state and verifier it gets back: the address
 * carries only a hash of the verifier.
 */
#include "core/client/helpers.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <new>
#include <span>
#include <utility>

#include "core/crypto/encoding.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/random.hpp"
#include "core/crypto/secret.hpp"
#include "core/wire/codec.hpp"
#include "core/wire/writer.hpp"

namespace vel::wire {

// A webhook post is read under the same rules as every wire record: a map by
// field name, an array in declaration order, or a binary string of byte values.
VEL_WIRE_RECORD(client::HookPost, "HookPost", req("hook", &client::HookPost::hook),
                req("name", &client::HookPost::name), req("text", &client::HookPost::text));

}  // namespace vel::wire

namespace vel::client {

namespace {

constexpr std::string_view kNoSignIn = "this server isn't set up for Orvek sign-in";
constexpr std::string_view kBotPrefix = "ovbot1.";
constexpr std::string_view kWebhookSignature = "webhook";
constexpr std::string_view kHookMarker = "\x01ovh";
constexpr std::string_view kContentPrefix = "\x01ovc{\"t\":\"";

// A view, not a copy: the string must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Every byte outside the unreserved set becomes "%" and two upper-case hex
// digits (so a space is "%20", never "+").
void append_percent_encoded(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : value) {
    // Where char is signed, a byte such as 0xC3 would be negative and index outside kHex; as
    // unsigned it gives "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
}

void append_pair(std::string& query, std::string_view key, std::string_view value) {
  // The separator depends on what is already there, so the query must start out empty. Keys are
  // appended unencoded and must consist of unreserved characters.
  if (!query.empty())
    query += '&';
  query += key;
  query += '=';
  append_percent_encoded(query, value);
}

// A JSON string literal: quotation mark, backslash and control characters
// escaped, everything else (including non-ASCII UTF-8) as it is.
void append_json_string(std::string& out, std::string_view s) {
  // Invalid UTF-8 becomes U+FFFD instead of making dump throw, so a post with broken text still
  // gives an envelope.
  out += nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Each byte as its own unsigned integer, in the shortest form, under the
// shortest array header.
void write_byte_array(wire::Writer& w, std::span<const std::uint8_t> bytes) {
  w.array_header(bytes.size());
  for (std::uint8_t b : bytes)
    w.uint(b);
}

}  // namespace

ClientResult<SignInStart> build_sign_in_url(const wire::server_msg::AuthConfig& reply,
                                            std::string_view redirect) {
  if (!reply.client_id)
    return ClientError::server(std::string(kNoSignIn));

  SignInStart start;
  // 32 bytes are 256 bits, which at 6 bits a character make 43 characters, the shortest verifier
  // PKCE allows.
  start.verifier = random_text(32);
  // The hash covers the 43 characters of the text, not the 32 random bytes behind it, because the
  // PKCE check hashes the verifier as it is sent.
  const crypto::Sha256Digest digest = crypto::sha256(bytes_of(start.verifier));
  const std::string challenge = crypto::base64url_encode(digest);
  start.state = random_text(16);

  std::string query;
  append_pair(query, "response_type", "code");
  append_pair(query, "client_id", *reply.client_id);
  append_pair(query, "redirect_uri", redirect);
  append_pair(query, "scope", reply.scope);
  append_pair(query, "state", start.state);
  append_pair(query, "code_challenge", challenge);
  append_pair(query, "code_challenge_method", "S256");

  // The provider's address is used as given, even if it already has a query.
  start.url.reserve(reply.authorize_url.size() + 1 + query.size());
  start.url += reply.authorize_url;
  start.url += '?';
  start.url += query;
  return start;
}

std::string random_text(std::size_t n) {
  const std::vector<std::uint8_t> bytes = crypto::random_bytes(n);
  return crypto::base64url_encode(bytes);
}

// The device is sealed under a key made for this call, and that key travels in the same text.
// Whoever holds the result can therefore open the device, so the whole string must be treated as a
// secret.
ClientResult<std::string> make_bot_secret(const crypto::CryptoDevice& device,
                                          std::string_view token) {
  crypto::SecretArray<32> key;
  try {
    key = crypto::random_secret<32>();
  } catch (const crypto::RandomSourceFailure& e) {
    return ClientError::server(e.what());
  }

  auto sealed = crypto::seal_device_pickle(device, key.span());
  if (!sealed)
    return ClientError::core(sealed.error());

  // The encoding holds the storage key in clear: it is wiped once the text is made.
  wire::Bytes encoded;
  try {
    // Run twice, first to count and then to write, so it must produce the same bytes each time.
    // The header's 3 must match the number of key and value pairs below.
    auto write = [&](wire::Writer& w) {
      w.map_header(3);
      w.text("token");
      w.text(token);
      w.text("key");
      write_byte_array(w, key.span());
      w.text("device");
      write_byte_array(w, *sealed);
    };
    wire::Writer counter{wire::Writer::CountOnly{}};
    write(counter);
    // Reserving the exact size keeps the buffer from growing while it is written; a reallocation
    // would leave a copy of the storage key in freed memory that the wipes below do not reach.
    encoded.reserve(counter.size());
    wire::Writer w(encoded);
    write(w);
    w.finish();
  } catch (const wire::EncodeError& e) {
    // A failed write may already have put the key into the buffer, so the error paths wipe it too.
    sodium_memzero(encoded.data(), encoded.size());
    return ClientError::core(crypto::CoreError::encode(e.message));
  } catch (const std::bad_alloc&) {
    sodium_memzero(encoded.data(), encoded.size());
    return ClientError::core(crypto::CoreError::encode("out of memory"));
  }

  std::string text(kBotPrefix);
  text += crypto::base64url_encode(encoded);
  sodium_memzero(encoded.data(), encoded.size());
  return text;
}

std::optional<HookPost> webhook_post_of(const wire::ChannelCiphertext& record) {
  // Decrypted messages carry a nonce, so this test keeps them from being decoded as posts. A
  // record that passes but does not decode also gives none.
  if (!record.nonce.empty() || record.signature != kWebhookSignature)
    return std::nullopt;
  auto post = wire::decode<HookPost>(record.ciphertext);
  if (!post)
    return std::nullopt;
  return std::move(post).value();
}

// Hook 7 named "ci" with text "ok" gives 0x01 and then ovh{"b":"ok","id":7,"n":"ci"}. Name and
// text are escaped, so a quotation mark in them cannot end the literal early.
std::string webhook_envelope(const HookPost& post) {
  std::string out(kHookMarker);
  out += "{\"b\":";
  append_json_string(out, post.text);
  out += ",\"id\":";
  out += std::to_string(post.hook);
  out += ",\"n\":";
  append_json_string(out, post.name);
  out += '}';
  return out;
}

std::string neutralise_hook_marker(std::string text) {
  // The 4 is the marker's length (0x01, "o", "v", "h") and must change with it.
  if (text.size() >= kHookMarker.size() && std::string_view(text).substr(0, 4) == kHookMarker) {
    text.erase(0, 1);
  }
  return text;
}

bool is_silent_content(std::string_view text) {
  if (text.size() < kContentPrefix.size() ||
      text.substr(0, kContentPrefix.size()) != kContentPrefix) {
    return false;
  }
  // What follows the prefix starts with the kind itself. Without a closing quote the whole
  // remainder is compared.
  std::string_view kind = text.substr(kContentPrefix.size());
  if (const auto quote = kind.find('"'); quote != std::string_view::npos)
    kind = kind.substr(0, quote);
  static constexpr std::array<std::string_view, 8> kSilent = {"d",  "e",  "v",   "x",
                                                              "rs", "gm", "pin", "rsvp"};
  // Whole kinds are compared, so "e" is silent but "edit" would not be; an unlisted kind such as
  // "sys" still notifies.
  for (std::string_view k : kSilent) {
    if (kind == k)
      return true;
  }
  return false;
}

}  // namespace vel::client
