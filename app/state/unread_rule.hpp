// Whether an incoming message counts as unread and raises a desktop
// notification. The facts are gathered by the state; the mods' effects are
// asked for only when the message gets that far, so mods never run on what
// is on screen, on my own messages, on control messages or on blocked users.
#pragma once

#include <functional>

#include "app/content/mods.hpp"

namespace vel::app {

struct UnreadDecision {
  bool count = false;
  bool notify = false;

  friend bool operator==(const UnreadDecision&, const UnreadDecision&) = default;
};

struct ChannelMessageFacts {
  bool open = false;       // the channel is shown and the window is in front
  bool mine = false;       // I sent it
  bool control = false;    // an edit, deletion, reaction, vote, move, pin …
  bool blocked = false;    // the sender is blocked
  bool mentioned = false;  // the message mentions me
  bool muted = false;      // the channel or its server is muted
};

struct DmFacts {
  bool mine = false;
  bool open = false;  // the conversation is shown and the window is in front
  bool control = false;
  bool mentioned = false;
};

// A channel message: nothing when open, mine, a control message or from a
// blocked user; nothing when a mod hides it; a muted place counts only when
// the message mentions me or a mod asks to notify; a counted message
// notifies unless a mod silences it, and a mention is never silenced.
[[nodiscard]] UnreadDecision decideChannelMessage(const ChannelMessageFacts& facts,
                                                  const std::function<MsgEffects()>& effects);

// A direct message: nothing when mine, open or a control message; nothing
// when a mod hides it; otherwise it counts, and notifies unless a mod
// silences it (a mention is never silenced). Muting and blocking do not
// apply here.
[[nodiscard]] UnreadDecision decideDm(const DmFacts& facts,
                                      const std::function<MsgEffects()>& effects);

}  // namespace vel::app
