// Fixed contents and limits of direct messages: the re-sync envelope that
// repairs a broken pairwise channel, the two notices shown in place of a
// message that cannot be opened, and the bounds of the re-sync and of the
// thread-key set-up.
//
// The three contents are UI content envelopes: the byte 0x01, "ovc", then a
// compact JSON object (no whitespace) whose first member is "t", the kind.
#pragma once

#include <chrono>
#include <string_view>

namespace vel::client {

// Kind "rs": a control item (silent), sent to a peer whose message failed.
inline constexpr std::string_view RESYNC_ENVELOPE = "\x01ovc{\"t\":\"rs\"}";

// Shown for a pairwise message that could not be decrypted.
inline constexpr std::string_view UNDECRYPTABLE_DM_NOTICE =
    "\x01ovc{\"t\":\"sys\",\"b\":\"A message from them couldn't be decrypted on this device. The "
    "chat has repaired itself, so ask them to send it again.\"}";

// Shown for a thread message whose key this device does not hold.
inline constexpr std::string_view KEYS_MISSING_DM_NOTICE =
    "\x01ovc{\"t\":\"sys\",\"b\":\"This message was sent before this device had the keys, so it "
    "can't be opened here. Restore your backup to read it.\"}";

static_assert(RESYNC_ENVELOPE.size() == 14);
static_assert(UNDECRYPTABLE_DM_NOTICE.size() == 139);
static_assert(KEYS_MISSING_DM_NOTICE.size() == 136);

// At most one re-sync toward a peer within this interval (monotonic clock).
inline constexpr std::chrono::seconds RESYNC_INTERVAL{60};

// How often ensure_dm_thread_key tries to make and share a thread key.
inline constexpr int DM_KEYS_ATTEMPTS = 3;

// The Server error text when every attempt failed.
inline constexpr std::string_view kDmKeysSetupFailed =
    "couldn't set up this conversation's keys, try again";

}  // namespace vel::client
