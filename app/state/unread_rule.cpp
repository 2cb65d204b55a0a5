#include "app/state/unread_rule.hpp"

namespace vel::app {

UnreadDecision decideChannelMessage(const ChannelMessageFacts& facts,
                                    const std::function<MsgEffects()>& effects) {
  if (facts.open || facts.mine || facts.control || facts.blocked)
    return {};
  const MsgEffects fx = effects();
  if (fx.hide)
    return {};
  if (!facts.mentioned && !fx.notify && facts.muted)
    return {};
  return {true, !fx.silence || facts.mentioned};
}

UnreadDecision decideDm(const DmFacts& facts, const std::function<MsgEffects()>& effects) {
  if (facts.mine || facts.open || facts.control)
    return {};
  const MsgEffects fx = effects();
  if (fx.hide)
    return {};
  return {true, !fx.silence || facts.mentioned};
}

}  // namespace vel::app
