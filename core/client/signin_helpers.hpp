// The identity provider's sign-in address with PKCE, and the random texts it
// is made of. Neither sends a request or touches the client state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/client/client_error.hpp"
#include "core/wire/server_msg.hpp"

namespace vel::client {

struct SignInStart {
  std::string url;
  std::string state;     // 22 characters
  std::string verifier;  // 43 characters
};

// The authorization address for a sign-in with PKCE.
ClientResult<SignInStart> build_sign_in_url(const wire::server_msg::AuthConfig& reply,
                                            std::string_view redirect);

// URL-safe base64 (no padding) of n fresh random bytes.
std::string random_text(std::size_t n);

}  // namespace vel::client
