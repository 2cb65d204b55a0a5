// What the request handlers' source files share: encoded replies, refusals,
// permission checks and the membership check. Internal to the
// devserver; only the handler's own .cpp files include it.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/wire/client_msg.hpp"
#include "core/wire/server_msg.hpp"
#include "devserver/handler.hpp"
#include "devserver/store.hpp"

namespace vel::devserver {

namespace cm = wire::client_msg;
namespace sm = wire::server_msg;

// A refused request: its text becomes the Error reply and the transaction
// is rolled back.
struct Refusal {
  std::string message;
  bool keep_changes = false;  // what was done before the refusal still counts
};

inline void require(bool ok, const char* message) {
  if (!ok)
    throw Refusal{message};
}

// Unicode scalar values in valid UTF-8 text.
inline std::size_t scalars(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char ch) {
    return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  }));
}

inline void require_length(std::string_view text, std::size_t min, std::size_t max,
                           const char* message) {
  const std::size_t n = scalars(text);
  require(n >= min && n <= max, message);
}

// The texts separated by ", ".
inline std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty())
      out += ", ";
    out += p;
  }
  return out;
}

inline bool contains(const std::vector<std::int64_t>& ids, std::int64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

inline bool has(std::uint64_t held, std::uint64_t asked) {
  return (held & perm::Administrator) != 0 || (held & asked) == asked;
}

// One server message, encoded as soon as it is made. Handlers build replies
// and pushes from a single variant each and never copy or move a whole
// ServerMsg, which keeps the handler's instantiations small.
struct Reply {
  Bytes msg;
  template <class T>
  requires(!std::same_as<std::decay_t<T>, Reply>)
      Reply(T alt)  // NOLINT(google-explicit-constructor): handlers return variants directly
      : msg(encode_msg(wire::ServerMsg(std::move(alt)))) {}
};

// A channel and the first key epoch the user may read in it.
struct Membership {
  ChannelRow channel;
  std::int32_t visible_from = 0;
};

// Refuses unless the channel exists and the user is one of its members.
Membership require_member(Store& store, std::int64_t channel, std::int64_t user);

// A number of seconds in the largest unit that divides it: "1 minute",
// "10 minutes", "1 hour", "2 days", "1 week", "90 seconds".
std::string duration_text(std::uint32_t seconds);

// Refuses a published identity with a missing or oversized key.
void check_identity(const wire::PublicIdentity& id);

// A profile as shown inside one server: the fields the user set there replace
// the account's own.
inline void apply_server_profile(wire::Profile& profile,
                                 const std::optional<wire::ProfileOverride>& in_server) {
  if (!in_server)
    return;
  if (in_server->username)
    profile.username = *in_server->username;
  if (in_server->avatar)
    profile.avatar = *in_server->avatar;
  if (in_server->bio)
    profile.bio = *in_server->bio;
  if (in_server->status)
    profile.status = *in_server->status;
}

}  // namespace vel::devserver
