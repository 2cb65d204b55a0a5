// The mock identity provider: the authorisation endpoint that hands out
// one-time codes bound to a PKCE challenge and a loopback redirect address,
// and the checks with which SignInOv redeems them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "devserver/store.hpp"

namespace vel::devserver {

inline constexpr std::string_view kClientId = "veyra-devserver";
inline constexpr std::string_view kScope = "openid profile";
// The provider-side account an authorisation signs in as when the request
// names none with login_hint.
inline constexpr std::string_view kDefaultSubject = "dev";
inline constexpr std::int64_t kCodeLifetimeMs = 10 * 60 * 1000;

// A query string split into its decoded parameters; none when an escape is
// malformed or a parameter is repeated (which the protocol forbids).
std::optional<std::map<std::string, std::string>> parse_query(std::string_view query);

// A loopback redirect address: http, host 127.0.0.1 or localhost, an optional
// port, the path "/callback" and nothing else.
bool is_loopback_redirect(std::string_view uri);

// RFC 7636: 43 to 128 characters of A-Z a-z 0-9 - . _ ~
bool valid_code_verifier(std::string_view verifier);

// base64url(SHA-256(verifier)) == challenge, compared in constant time.
bool pkce_s256_matches(std::string_view verifier, std::string_view challenge);

// A handle: 1 to 32 characters of a-z 0-9 . _ -
bool valid_handle(std::string_view handle);

// What the authorisation endpoint answers: a redirect to the client's
// loopback address (302, with the code or an error), or a plain refusal
// (400) when the request names no acceptable client or redirect address.
struct AuthorizeAnswer {
  unsigned status = 400;
  std::string location;  // for 302
  std::string message;   // for 400
};

AuthorizeAnswer authorize(Store& store, std::string_view query);

}  // namespace vel::devserver
