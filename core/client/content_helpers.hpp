// Content tests and markers of message texts: webhook posts (the record and
// its envelope), the webhook marker that a user's own text must not carry,
// and the control kinds of content that must not notify.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/wire/hook_post.hpp"
#include "core/wire/records.hpp"

namespace vel::client {

// The payload of a webhook post.
using HookPost = wire::HookPost;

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
