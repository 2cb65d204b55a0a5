// Small pieces shared by the client-state sources (not a public interface).
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/client/client_state.hpp"

namespace vel::client::detail {

using client::thread_channel;

// The epoch after `epoch`; wraps at the top of the range instead of
// overflowing (the server refuses such an epoch).
inline std::int32_t next_epoch(std::int32_t epoch) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(epoch) + 1U);
}

// True when the channel lists the own user with an identity other than this
// device's: this device is not the account's current one, so nobody could
// open a key it makes or shares.
inline bool lists_other_own_identity(const ClientState& state, const ChannelInfo& info) {
  const auto mine = state.device.public_identity();
  return std::any_of(info.members.begin(), info.members.end(), [&](const wire::Member& m) {
    return m.user == state.user_id && m.identity != mine;
  });
}

inline constexpr const char* kNotCurrentDevice =
    "this device doesn't hold the account's current keys";

}  // namespace vel::client::detail
