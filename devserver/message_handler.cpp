// The request handler's part for messages: channel messages, pins, typing,
// direct threads with their keys and messages, and pairwise-encrypted direct
// messages.
#include "devserver/message_handler.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/wire/codec.hpp"
#include "devserver/handler_areas.hpp"
#include "devserver/util.hpp"

namespace vel::devserver {

namespace {

// Only caps the request: zero stays zero and gives an empty page.
std::uint32_t page_limit(std::uint32_t asked) {
  return std::min(asked, limits::kMaxPage);
}

}  // namespace

// Wraps the owned message in views and runs the other overload, so both forms pass the same
// checks. The views borrow from m, which outlives the call.
Reply MessageHandler::on(RequestContext& c, const cm::SendChannel& m) {
  return on(c, wire::SendChannelView{wire::view_of(m.msg), m.silent});
}

// The checks all come before add_message, so a refused message is neither stored, rewarded nor
// pushed.
Reply MessageHandler::on(RequestContext& c, const wire::SendChannelView& m) {
  const Membership mem = require_member(store_, m.msg.channel, c.me());
  const ChannelRow& ch = mem.channel;
  require(ch.kind == wire::ChannelKind::Text, "that channel carries no messages");
  require(m.msg.sender == c.me(), "the sender of a message must be you");
  const auto server = store_.servers().server(ch.server);
  require(server.has_value(), "no such server");
  check_may_post(*server, ch, c.me(), m.silent);
  // Older epochs are still accepted: in a channel at epoch 3, a message may name 1, 2 or 3, but
  // not 0 or 4.
  require(m.msg.epoch >= 1 && m.msg.epoch <= ch.epoch,
          "that message is sealed with an unknown key epoch");
  // Only the server itself makes webhook posts; a member's message must not pose as one.
  require(!(m.msg.nonce.size == 0 && m.msg.signature.text() == "webhook"),
          "only webhooks can post that kind of message");
  // Read once, so the stored row and the pushed message carry the same time.
  const std::int64_t at = now();
  const std::int64_t id = store_.messages().add_message(m.msg, at, m.silent);
  areas().integrations.award_xp(*server, c.me(), m.silent);
  // The message is only views over the request's bytes here, so owned() makes a copy for the push.
  c.push_to_channel(ch.id, sm::ChannelMessage{wire::StoredMessage{id, at, m.msg.owned()}},
                    std::nullopt);
  return sm::Ok{};
}

// visible_from is passed as the lowest epoch. A member whose value is 4 gets no messages from
// epochs 1 to 3, however far back they page.
Reply MessageHandler::on(RequestContext& c, const cm::History& m) {
  const Membership mem = require_member(store_, m.channel, c.me());
  return sm::History{
      store_.messages().history(m.channel, m.before, page_limit(m.limit), mem.visible_from)};
}

Reply MessageHandler::on(RequestContext& c, const cm::Pin& m) {
  const Membership mem = require_member(store_, m.channel, c.me());
  const auto server = store_.servers().server(mem.channel.server);
  require(server && has(areas().servers.permissions(*server, c.me()), perm::ManageMessages),
          "you don't have permission to pin messages");
  // The permission was checked for the channel named in the request, so the message must belong to
  // that same channel. Otherwise rights in one server would allow pinning in another.
  const auto msg = store_.messages().message(m.id);
  require(msg && msg->msg.channel == m.channel, "no such message");
  store_.messages().set_pinned(m.id, m.on);
  c.push_to_channel(m.channel, sm::PinsChanged{m.channel}, std::nullopt);
  return sm::Ok{};
}

Reply MessageHandler::on(RequestContext& c, const cm::Pins& m) {
  const Membership mem = require_member(store_, m.channel, c.me());
  return sm::Pins{m.channel, store_.messages().pinned(m.channel, mem.visible_from)};
}

// The request names only a message, so its channel comes from the stored row and membership is
// checked against that. Authors need no further right; deleting someone else's message takes
// ManageMessages and is audited, except in a moments server.
Reply MessageHandler::on(RequestContext& c, const cm::DeleteMessage& m) {
  const auto msg = store_.messages().message(m.id);
  require(msg.has_value(), "no such message");
  const Membership mem = require_member(store_, msg->msg.channel, c.me());
  if (msg->msg.sender != c.me()) {
    const auto server = store_.servers().server(mem.channel.server);
    require(server && has(areas().servers.permissions(*server, c.me()), perm::ManageMessages),
            "you can only delete your own messages");
    if (!store_.social().is_moments_server(server->id)) {
      areas().community.audit(c, server->id, "message.delete", "#" + mem.channel.name,
                              msg->msg.sender == 0
                                  ? "by a webhook"
                                  : "by " + areas().community.at_handle(msg->msg.sender));
    }
  }
  // The row was read before this, so its channel and pinned flag are still at hand for the pushes
  // below. Deleting a pinned message also changes the pin list, which is why a second push may
  // follow.
  store_.messages().delete_message(m.id);
  c.push_to_channel(msg->msg.channel, sm::MessageDeleted{msg->msg.channel, m.id}, std::nullopt);
  if (msg->pinned)
    c.push_to_channel(msg->msg.channel, sm::PinsChanged{msg->msg.channel}, std::nullopt);
  return sm::Ok{};
}

Reply MessageHandler::on(RequestContext& c, const cm::Typing& m) {
  // A channel wins if both targets are given; with neither, the reply is Ok and nothing is pushed.
  if (m.channel) {
    require_member(store_, *m.channel, c.me());
    c.push_to_channel(*m.channel, sm::Typing{c.me(), m.channel}, c.me());
  } else if (m.to) {
    require(*m.to != c.me() && store_.accounts().user(*m.to).has_value(), "no such user");
    // Typing toward someone who may not be messaged is dropped without a word.
    if (areas().social.barrier(c.me(), *m.to) == SocialHandler::Barrier::None)
      c.push(*m.to, sm::Typing{c.me(), std::nullopt});
  }
  return sm::Ok{};
}

// Loads a thread for one of its two users. A missing thread and someone else's thread fail with
// the same text, so the caller can't tell which ids exist.
static ThreadRow require_party(Store& store, std::int64_t thread, std::int64_t user) {
  auto t = store.messages().thread(thread);
  require(t && (t->a == user || t->b == user), "no such conversation");
  return *t;
}

Reply MessageHandler::on(RequestContext& c, const cm::DmOpen& m) {
  require(m.user != c.me(), "you can't open a conversation with yourself");
  const auto peer = store_.accounts().user(m.user);
  require(peer.has_value(), "no such user");
  // An existing thread always opens (its history stays readable); a new one
  // only with someone who may be messaged.
  if (!store_.messages().find_thread(c.me(), m.user))
    areas().social.require_may_message(c.me(), m.user);
  // Returns the existing thread or creates it, so opening twice gives the same id.
  const ThreadRow t = store_.messages().open_thread(c.me(), m.user);
  // A new thread has no epoch yet, which makes this false. Otherwise it tells whether the peer
  // holds a key for the current epoch, not merely for an earlier one.
  const bool peer_has_key = t.epoch && store_.messages().has_thread_key(t.id, *t.epoch, m.user);
  return sm::DmThread{
      t.id,        m.user, peer->identity, t.epoch, store_.messages().thread_keys_for(t.id, c.me()),
      peer_has_key};
}

Reply MessageHandler::on(RequestContext& c, const cm::DmUploadKeys& m) {
  const ThreadRow t = require_party(store_, m.thread, c.me());
  require(!m.keys.empty(), "no keys given");
  // A thread without keys goes to epoch 1, and one at epoch 3 goes to 4.
  const std::int32_t next = t.epoch.value_or(0) + 1;
  // The whole batch is checked before the first key is stored, so one bad key leaves the thread as
  // it was. In keys and messages a thread appears as a channel with its id negated: thread 12 is
  // channel -12.
  for (const wire::WrappedKey& k : m.keys) {
    require(k.channel == -t.id, "a wrapped key names another conversation");
    require(k.wrapper == c.me(), "wrapped keys must be wrapped by you");
    require(k.recipient == t.a || k.recipient == t.b,
            "a wrapped key is for someone outside this conversation");
    // Each upload starts the next epoch; a stale one lost a race with the peer's.
    require(k.epoch == next, "this conversation's key has moved on; open it again");
  }
  for (const wire::WrappedKey& k : m.keys)
    store_.messages().put_thread_key(t.id, k);
  // The epoch moves only after the keys are in place, so the thread doesn't point to an epoch
  // whose keys are still to be written.
  store_.messages().set_thread_epoch(t.id, next);
  return sm::Ok{};
}

Reply MessageHandler::on(RequestContext& c, const cm::SendDmV2& m) {
  const ThreadRow t = require_party(store_, m.thread, c.me());
  require(m.msg.channel == -t.id, "that message is sealed for another conversation");
  require(m.msg.sender == c.me(), "the sender of a message must be you");
  require(t.epoch && m.msg.epoch >= 1 && m.msg.epoch <= *t.epoch,
          "that message is sealed with an unknown key epoch");
  // Checked on each send, since an existing thread opens even when its users may no longer message
  // each other.
  areas().social.require_may_message(c.me(), t.a == c.me() ? t.b : t.a);
  const std::int64_t at = now();
  const std::int64_t id = store_.messages().add_thread_message(t.id, m.msg, at, m.silent);
  // Both users are sent the same stored form, the sender included; the reply repeats the id and
  // time.
  const wire::StoredDm stored{id, t.id, t.a, t.b, at, m.msg};
  c.push(t.a, sm::DmMessage{stored});
  c.push(t.b, sm::DmMessage{stored});
  return sm::DmSent{id, at};
}

// Keeps the order of threads_of, most recently active first. The peer is whichever of a and b
// isn't the caller, and a thread without messages shows 0 for its last id and time.
Reply MessageHandler::on(RequestContext& c, const cm::DmThreads&) {
  sm::DmThreads out;
  for (const ThreadRow& t : store_.messages().threads_of(c.me())) {
    const auto [last_id, last_at] = store_.messages().thread_last(t.id);
    out.threads.push_back({t.id, t.a == c.me() ? t.b : t.a, last_id, last_at});
  }
  return out;
}

// Unlike channel history, this has no lowest epoch: either user can page through the whole thread.
Reply MessageHandler::on(RequestContext& c, const cm::DmHistory& m) {
  const ThreadRow t = require_party(store_, m.thread, c.me());
  return sm::DmHistory{t.id,
                       store_.messages().thread_history(t, m.before, m.after, page_limit(m.limit))};
}

Reply MessageHandler::on(RequestContext& c, const cm::SendDm& m) {
  require(m.to != c.me(), "you can't message yourself");
  require(store_.accounts().user(m.to).has_value(), "no such user");
  areas().social.require_may_message(c.me(), m.to);
  const auto me = store_.accounts().user(c.me());
  // Stored before it is pushed, so the message waits for an acknowledgement whether or not the
  // push reaches anyone.
  const std::int64_t id = store_.messages().add_olm(c.me(), m.to, m.ct, now());
  c.push(m.to, sm::Dm{id, c.me(), me->identity, m.ct});
  return sm::Ok{};
}

Reply MessageHandler::on(RequestContext& c, const cm::AckDm& m) {
  // Acknowledging twice, or a message already gone, is not an error.
  store_.messages().ack_olm(m.id, c.me());
  return sm::Ok{};
}

// Silent messages skip the send right and slow mode, but a time-out stops them too. ManageMessages
// lifts slow mode only.
void MessageHandler::check_may_post(const ServerRow& server, const ChannelRow& ch,
                                    std::int64_t user, bool silent) {
  const std::uint64_t bits = areas().channels.channel_permissions(server, ch, user);
  if (!silent)
    require(has(bits, perm::SendMessages), "you don't have permission to send messages here");
  require(!areas().community.timed_out_until(server.id, user).has_value(),
          "you are timed out in this server");
  if (silent || has(bits, perm::ManageMessages))
    return;
  // Zero means slow mode is off. With 10 seconds and a last post at 50000 ms, the next is accepted
  // from 60000 ms on; a first post has no last time and passes. The cast comes before the
  // multiplication so the milliseconds are computed in 64 bits.
  if (const std::uint32_t slow = store_.channels().slowmode(ch.id); slow > 0) {
    const auto last = store_.messages().last_post_ms(ch.id, user);
    require(!last || now() - *last >= static_cast<std::int64_t>(slow) * 1000,
            "slow mode is on in this channel: wait a little before posting again");
  }
}

}  // namespace vel::devserver
