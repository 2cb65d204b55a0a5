// Small self-contained helpers of the client: the identity provider's sign-in
// address with PKCE, random texts, the bot credential, webhook posts and the
// silent-content test. None of them sends a request or touches the client
// state.
//
// NOTE: the declarations below are the interface the rest of the core codes
// against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/client/client_error.hpp"
#include "core/crypto/device.hpp"
#include "core/wire/records.hpp"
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

// "ovbot1." followed by the base64 of the bot's token, storage key and sealed device.
ClientResult<std::string> make_bot_secret(const crypto::CryptoDevice& device, std::string_view token);

// The payload of a webhook post.
struct HookPost {
  std::int64_t hook = 0;
  std::string name;
  std::string text;
  bool operator==(const HookPost&) const = default;
};

// The post when the record is a webhook post (empty nonce, signature
// "webhook", a HookPost in the ciphertext); otherwise none.
std::optional<HookPost> webhook_post_of(const wire::ChannelCiphertext& record);
// 0x01 "ovh" and the post as compact JSON {"b":text,"id":hook,"n":name}.
std::string webhook_envelope(const HookPost& post);
// The text without its first byte when it starts with 0x01 "ovh".
std::string neutralise_hook_marker(std::string text);
// True when the text is a content envelope of a control kind that must not notify.
bool is_silent_content(std::string_view text);

}  // namespace vel::client
