/*
 * Builds the address that starts an authorization-code sign-in with PKCE, and returns it with the
 * state and verifier drawn for that attempt. The verifier stays out of the address, which carries
 * its SHA-256 as the challenge instead. Query pairs are appended to one string, their values
 * percent-encoded on the way, and the provider's address is put in front last.
 */
#include "core/client/signin_helpers.hpp"

#include <cstdint>
#include <span>
#include <vector>

#include "core/crypto/encoding.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/random.hpp"

namespace vel::client {

namespace {

constexpr std::string_view kNoSignIn = "this server isn't set up for Orvek sign-in";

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
    // Plain char may be signed, and a negative value shifted right would index before kHex. As
    // unsigned, 0xE9 gives 14 and 9, so "%E9".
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

// The key is written unescaped, so it must already be URL-safe.
void append_pair(std::string& query, std::string_view key, std::string_view value) {
  if (!query.empty())
    query += '&';
  query += key;
  query += '=';
  append_percent_encoded(query, value);
}

}  // namespace

ClientResult<SignInStart> build_sign_in_url(const wire::server_msg::AuthConfig& reply,
                                            std::string_view redirect) {
  if (!reply.client_id)
    return ClientError::server(std::string(kNoSignIn));

  SignInStart start;
  start.verifier = random_text(32);
  // PKCE hashes the verifier's 43 characters, not the 32 random bytes behind them.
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

// Each character carries 6 bits, so 32 bytes (256 bits) give 43 characters and 16 bytes (128 bits)
// give 22.
std::string random_text(std::size_t n) {
  const std::vector<std::uint8_t> bytes = crypto::random_bytes(n);
  return crypto::base64url_encode(bytes);
}

}  // namespace vel::client
