// The request handler's part for calls: sealed call signals relayed to one
// user, voice rooms (who is in which voice channel, pushed to the channel's
// members on every change) and the ICE servers of the configuration.
#include "devserver/call_handler.hpp"

#include <algorithm>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "devserver/handler_areas.hpp"
#include "devserver/util.hpp"

namespace vel::devserver {

void CallHandler::push_voice_room(RequestContext& c, std::int64_t channel) {
  c.push_to_channel(channel,
                    sm::VoiceRoom{wire::VoiceRoom{channel, store_.media().voice_members(channel)}},
                    std::nullopt);
}

void CallHandler::leave_voice(RequestContext& c, std::int64_t user) {
  const auto voice = store_.media().voice_of(user);
  if (!voice)
    return;
  store_.media().remove_voice(user);
  push_voice_room(c, voice->channel);
}

// A one-to-one signal is sealed with the key of the callers' direct thread
// (its channel is the negated thread id); a room signal with the key of a
// voice channel that both users belong to.
Reply CallHandler::on(RequestContext& c, const cm::CallSignal& m) {
  require(m.msg.sender == c.me(), "the sender of a call signal must be you");
  require(m.to != c.me(), "you can't call yourself");
  require(store_.accounts().user(m.to).has_value(), "no such user");
  if (m.msg.channel < 0) {
    const auto thread = m.msg.channel > std::numeric_limits<std::int64_t>::min()
                            ? store_.messages().thread(-m.msg.channel)
                            : std::nullopt;
    require(thread && std::minmax(thread->a, thread->b) == std::minmax(c.me(), m.to),
            "that call signal is sealed for another conversation");
    require(thread->epoch && m.msg.epoch >= 1 && m.msg.epoch <= *thread->epoch,
            "that call signal is sealed with an unknown key epoch");
    areas().social.require_may_message(c.me(), m.to);
  } else {
    const Membership mem = require_member(store_, m.msg.channel, c.me());
    require(mem.channel.voice, "that channel isn't a voice channel");
    require(store_.channels().channel_visible_from(mem.channel.id, m.to).has_value(),
            "that user isn't in this voice channel");
    require(m.msg.epoch >= 1 && m.msg.epoch <= mem.channel.epoch,
            "that call signal is sealed with an unknown key epoch");
  }
  c.push(m.to, sm::CallSignal{m.msg});
  return sm::Ok{};
}

// A user is in one room at a time, through the connection that joined:
// joining another room leaves the first, and joining the same one again
// changes the member's muted and video state.
Reply CallHandler::on(RequestContext& c, const cm::VoiceJoin& m) {
  const Membership mem = require_member(store_, m.channel, c.me());
  require(mem.channel.voice, "that channel isn't a voice channel");
  const auto before = store_.media().voice_of(c.me());
  store_.media().set_voice(c.me(), m.channel, c.caller.connection, m.muted, m.video);
  if (before && before->channel != m.channel)
    push_voice_room(c, before->channel);
  push_voice_room(c, m.channel);
  return sm::Ok{};
}

Reply CallHandler::on(RequestContext& c, const cm::VoiceLeave&) {
  leave_voice(c, c.me());
  return sm::Ok{};
}

// Every voice channel of the server that the user belongs to, empty rooms included.
Reply CallHandler::on(RequestContext& c, const cm::VoiceRooms& m) {
  require(store_.servers().server(m.server).has_value(), "no such server");
  require(store_.servers().is_server_member(m.server, c.me()),
          "you are not a member of this server");
  sm::VoiceRooms out;
  for (const ChannelRow& ch : store_.channels().channels_of(m.server)) {
    if (ch.voice && store_.channels().channel_visible_from(ch.id, c.me()))
      out.rooms.push_back(wire::VoiceRoom{ch.id, store_.media().voice_members(ch.id)});
  }
  return out;
}

Reply CallHandler::on(RequestContext&, const cm::IceServers&) {
  return sm::IceServers{ice_servers_};
}

}  // namespace vel::devserver
