// The record inside a webhook post's ciphertext. A webhook post is the one
// channel message the server writes itself: it is not end-to-end encrypted,
// carries an empty nonce and the signature text "webhook", and holds this
// record in place of the ciphertext. The server writes it and every client
// reads it under the same rules as any wire record: a map by field name, an
// array in declaration order, or a binary string of byte values.
#pragma once

#include <cstdint>
#include <string>

#include "core/wire/schema.hpp"

namespace vel::wire {

struct HookPost {
  std::int64_t hook = 0;  // the webhook's id
  std::string name;       // the display name of this post
  std::string text;
  bool operator==(const HookPost&) const = default;
};
VEL_WIRE_RECORD(HookPost, "HookPost", req("hook", &HookPost::hook), req("name", &HookPost::name),
                req("text", &HookPost::text));

}  // namespace vel::wire
