// Push registration messages and the opening of push payloads.
//
// A push payload is the hex text (either case) of a sealed blob under the
// 32-byte push key with PUSH_LABEL as associated data; its plaintext is UTF-8
// text that the UI's push listener shows. The core keeps nothing of a
// registration: the endpoint, the key and the muted lists live in the UI and
// on the server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/wire/client_msg.hpp"

namespace vel::session {

// The text of one payload. `key_hex` must be exactly 64 hex digits (not
// trimmed); `message_hex` is trimmed of Unicode white space at both ends and
// must then be hex. Anything that does not open gives none; never throws.
std::optional<std::string> open_push(std::string_view key_hex, std::string_view message_hex);

// A Web Push subscription: RegisterPush with `key` nil.
wire::ClientMsg register_push_msg(std::string endpoint, std::string p256dh, std::string auth,
                                  std::vector<std::int64_t> muted_channels,
                                  std::vector<std::int64_t> muted_servers);

// A push-relay topic with the key the server seals its payloads under:
// RegisterPush with `p256dh` and `auth` empty and `key` the given text.
wire::ClientMsg register_push_topic_msg(std::string endpoint, std::string key,
                                        std::vector<std::int64_t> muted_channels,
                                        std::vector<std::int64_t> muted_servers);

// UnregisterPush for the endpoint.
wire::ClientMsg unregister_push_msg(std::string endpoint);

}  // namespace vel::session
