/*
 * Handles texts that carry a leading 0x01 byte and a tag, which set them apart from what users
 * type. A webhook record is decoded into a post and then rendered as a marked envelope, while
 * decrypted user text goes through the neutraliser, so it cannot start with that same marker. No
 * state is kept between calls.
 */
#include "core/client/content_helpers.hpp"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/wire/codec.hpp"

namespace vel::client {

namespace {

constexpr std::string_view kWebhookSignature = "webhook";
constexpr std::string_view kHookMarker = "\x01ovh";
constexpr std::string_view kContentPrefix = "\x01ovc{\"t\":\"";

// A JSON string literal: quotation mark, backslash and control characters
// escaped, everything else (including non-ASCII UTF-8) as it is.
void append_json_string(std::string& out, std::string_view s) {
  // The replace handler turns invalid UTF-8 into U+FFFD, where the default one would throw.
  out += nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::optional<HookPost> webhook_post_of(const wire::ChannelCiphertext& record) {
  if (!record.nonce.empty() || record.signature != kWebhookSignature)
    return std::nullopt;
  auto post = wire::decode<HookPost>(record.ciphertext);
  if (!post)
    return std::nullopt;
  return std::move(post).value();
}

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
  if (text.size() >= kHookMarker.size() && std::string_view(text).substr(0, 4) == kHookMarker) {
    // Dropping 0x01 is enough: the rest starts with "o", so it cannot match the marker again.
    text.erase(0, 1);
  }
  return text;
}

bool is_silent_content(std::string_view text) {
  if (text.size() < kContentPrefix.size() ||
      text.substr(0, kContentPrefix.size()) != kContentPrefix) {
    return false;
  }
  // The prefix ends with the quote that opens the kind, so for the re-sync envelope this leaves
  // rs"} and the cut below gives rs.
  std::string_view kind = text.substr(kContentPrefix.size());
  if (const auto quote = kind.find('"'); quote != std::string_view::npos)
    kind = kind.substr(0, quote);
  static constexpr std::array<std::string_view, 8> kSilent = {"d",  "e",  "v",   "x",
                                                              "rs", "gm", "pin", "rsvp"};
  for (std::string_view k : kSilent) {
    if (kind == k)
      return true;
  }
  return false;
}

}  // namespace vel::client
