// The request handler's part for people: friends and friend requests,
// blocks, privacy, user lookup, profiles, presence, activities, moments and
// group conversations.
//
// Who may reach whom: a block (either way) stops direct messages, calls,
// friend requests, groups and the sight of presence and activity; the
// recipient's privacy settings decide the rest. Presence, profile and
// activity changes go to the user's contacts: friends, pending requests,
// members of the user's servers and direct-thread peers.
#include "devserver/social_handler.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "devserver/handler_areas.hpp"
#include "devserver/util.hpp"

namespace vel::devserver {

namespace {

// Applied to the list as sent, before repeated ids are dropped, so duplicates count towards it.
constexpr std::size_t kMaxUsersPerQuery = 1000;
constexpr std::size_t kMaxGroupMembers = 50;  // the creator included
// 24 hours, or 86,400,000 ms. Both the listing and the purge subtract this from the current time,
// so they share one cutoff.
constexpr std::int64_t kMomentLifetimeMs = 24 * 60 * 60 * 1000;

// Runs before a profile is stored. The lower bound is 0 throughout, so an empty field passes, and
// a missing avatar or banner is measured as empty text.
void check_profile(const wire::Profile& p) {
  require_length(p.username, 0, 64, "a display name is at most 64 characters");
  require_length(p.bio, 0, 1000, "a bio is at most 1000 characters");
  require_length(p.status, 0, 128, "a status is at most 128 characters");
  require_length(p.status_emoji, 0, 32, "a status emoji is at most 32 characters");
  require_length(p.avatar.value_or(""), 0, 64, "a picture reference is at most 64 characters");
  require_length(p.banner.value_or(""), 0, 64, "a picture reference is at most 64 characters");
  require_length(p.activity_kind, 0, 16, "an activity kind is at most 16 characters");
  require_length(p.activity, 0, 128, "an activity is at most 128 characters");
}

void check_activity(const wire::Activity& a) {
  require_length(a.name, 0, 128, "an activity's name is at most 128 characters");
  require_length(a.detail, 0, 128, "an activity's detail is at most 128 characters");
  require_length(a.app, 0, 128, "an activity's app is at most 128 characters");
}

wire::Status status_for(wire::Presence p) {
  switch (p) {
    case wire::Presence::Online:
      return wire::Status::Online;
    case wire::Presence::Idle:
      return wire::Status::Idle;
    case wire::Presence::DoNotDisturb:
      return wire::Status::DoNotDisturb;
    // Choosing to be invisible becomes the same status as having no connection, so code that works
    // with statuses treats the two alike without a special case.
    case wire::Presence::Invisible:
      return wire::Status::Offline;
  }
  // Reached only by a value outside the listed ones, which then counts as offline.
  return wire::Status::Offline;
}

// Handles are lower-case ASCII: a lookup forgives blanks around the text,
// one leading "@" and capitals.
std::string normalised_handle(std::string_view text) {
  // Blanks go first, or an "@" behind them would be missed: " @Bob " becomes "@Bob", then "Bob",
  // then "bob". Just one "@" is removed, so "@@bob" is looked up as "@bob".
  text = trimmed(text);
  if (text.starts_with('@'))
    text.remove_prefix(1);
  std::string out(text);
  for (char& ch : out) {
    // Compares the ASCII range directly, so the result doesn't depend on the locale and bytes of
    // other characters stay as they are.
    if (ch >= 'A' && ch <= 'Z')
      ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// Each user once, in the order first asked for.
std::vector<std::int64_t> distinct(const std::vector<std::int64_t>& users) {
  // The list 3, 1, 3, 2 gives 3, 1, 2. Each id is searched for among those already kept, so the
  // work grows with the square of the count; the status and activity queries cap their lists
  // before calling this.
  std::vector<std::int64_t> out;
  for (const std::int64_t u : users) {
    if (std::find(out.begin(), out.end(), u) == out.end())
      out.push_back(u);
  }
  return out;
}

}  // namespace

// A user who never saved a profile gets a default one under their handle. The presence is returned
// as chosen, Invisible included, so a handler that shows the profile to others must mask it.
wire::Profile SocialHandler::profile_of(const UserRow& user) {
  if (auto p = store_.social().profile(user.id))
    return std::move(*p);
  wire::Profile p;
  p.username = user.handle;
  return p;
}

// What the user would show if connected, whether or not they are; without a saved profile that is
// Online. The connection code needs this at moments when status_of would already, or still, answer
// Offline.
wire::Status SocialHandler::chosen_status(std::int64_t user) {
  const auto p = store_.social().profile(user);
  return status_for(p ? p->presence : wire::Presence::Online);
}

wire::Status SocialHandler::status_of(std::int64_t user) {
  return online(user) ? chosen_status(user) : wire::Status::Offline;
}

wire::Status SocialHandler::status_seen_by(std::int64_t viewer, std::int64_t user) {
  // A block in either direction hides the status, so both sides see each other offline. Users are
  // exempt from this check for themselves, but an invisible user still reads as Offline even to
  // themselves.
  if (viewer != user &&
      (store_.social().is_blocked(viewer, user) || store_.social().is_blocked(user, viewer)))
    return wire::Status::Offline;
  return status_of(user);
}

void SocialHandler::tell_contacts(RequestContext& c, std::int64_t user, const Reply& msg) {
  c.push(store_.social().contacts_of(user), msg);
}

void SocialHandler::came_online(RequestContext& c, std::int64_t user) {
  // Contacts hear only of the first connection. This must therefore run before the new connection
  // is counted, or the user would already be online here and nobody would be told.
  if (online(user))
    return;
  const wire::Status s = chosen_status(user);
  // An invisible user stays offline to others, so there is no change to announce.
  if (s != wire::Status::Offline)
    tell_contacts(c, user, sm::PresenceChanged{user, s});
}

void SocialHandler::purge_expired_moments() {
  store_.social().delete_moments_until(now() - kMomentLifetimeMs);
}

// Takes one connection out of the shared state, then ends what hung on it: a voice session, and
// the user's presence and activity if it was the last one. The pushes are collected in the
// returned outcome. A connection that never signed in has nothing to undo.
Outcome SocialHandler::disconnected(const Caller& caller) {
  Outcome out;
  if (!caller.user)
    return out;
  const std::int64_t user = *caller.user;
  // Taken before the connection is removed, so that it can be compared with the state afterwards.
  const bool was_online = online(user);
  if (auto it = state_.connections.find(user); it != state_.connections.end()) {
    it->second.erase(caller.connection);
    // A user without connections keeps no empty entry in the map.
    if (it->second.empty())
      state_.connections.erase(it);
  }
  // The context works on a copy, as the caller passed in is const.
  Caller gone = caller;
  RequestContext c(gone, state_);
  try {
    Transaction tx(store_.db());
    // Voice belongs to one connection: a user in a call on one device stays in it when another
    // device disconnects.
    if (const auto voice = store_.media().voice_of(user);
        voice && voice->connection == caller.connection)
      areas().calls.leave_voice(c, user);
    if (was_online && !online(user)) {
      // An activity ends with the user's last connection.
      store_.social().set_activity(user, std::nullopt);
      // Somebody who chose to be invisible was already seen as offline, so a push would reveal
      // that they had been connected.
      if (chosen_status(user) != wire::Status::Offline)
        tell_contacts(c, user, sm::PresenceChanged{user, wire::Status::Offline});
    }
    tx.commit();
  } catch (const std::exception& e) {
    std::cerr << "veyra-devserver: ending a connection failed: " << e.what() << '\n';
    // Returns the still empty outcome and not c.out, so no client hears of changes that were not
    // committed. The connection itself stays removed, since that happened in memory before the
    // transaction.
    return out;
  }
  return std::move(c.out);
}

// Decides whether one user may reach another directly, for messages and for groups. The sender's
// own block is tested first because it has its own answer. A block by the recipient and a privacy
// setting both give Refused, so the sender can't tell which of the two it was.
SocialHandler::Barrier SocialHandler::barrier(std::int64_t from, std::int64_t to) {
  if (store_.social().is_blocked(from, to))
    return Barrier::YouBlocked;
  if (store_.social().is_blocked(to, from))
    return Barrier::Refused;
  // A user who never saved privacy settings is judged by the defaults of wire::Privacy.
  const wire::Audience dms = store_.social().privacy(to).value_or(wire::Privacy{}).dms;
  bool admitted = false;
  switch (dms) {
    case wire::Audience::Everyone:
      admitted = true;
      break;
    case wire::Audience::ServerMembers:
      // Friends pass here too, so this setting is wider than Friends even for two friends with no
      // server in common.
      admitted = store_.social().are_friends(from, to) || store_.social().share_server(from, to);
      break;
    case wire::Audience::Friends:
      admitted = store_.social().are_friends(from, to);
      break;
    case wire::Audience::Nobody:
      break;
  }
  return admitted ? Barrier::None : Barrier::Refused;
}

void SocialHandler::require_may_message(std::int64_t from, std::int64_t to) {
  // Turns the barrier into a refusal whose text goes with the reason; returning normally means
  // that the message may be sent.
  switch (barrier(from, to)) {
    case Barrier::None:
      return;
    case Barrier::YouBlocked:
      throw Refusal{"you have blocked this user"};
    case Barrier::Refused:
      throw Refusal{"this user doesn't accept messages from you"};
  }
}

// For friend requests, "Friends" means friends of friends.
bool SocialHandler::admits_friend_request(std::int64_t to, std::int64_t from) {
  // The recipient comes first here, unlike in barrier(), and swapping the two would read the wrong
  // person's settings. Only the recipient's block is tested; on(AddFriend) has by then refused if
  // the requester is the one blocking.
  if (store_.social().is_blocked(to, from))
    return false;
  switch (store_.social().privacy(to).value_or(wire::Privacy{}).friend_requests) {
    case wire::Audience::Everyone:
      return true;
    case wire::Audience::ServerMembers:
      // Friendship isn't tested as it is in barrier(), because on(AddFriend) returns early for two
      // users who are already friends.
      return store_.social().share_server(from, to);
    case wire::Audience::Friends:
      return store_.social().share_friend(from, to);
    case wire::Audience::Nobody:
      return false;
  }
  return false;
}

// Friends see each other's moments: each joins the other's moments channel,
// with its history, and whoever holds the keys is asked to share them.
void SocialHandler::befriend(RequestContext& c, std::int64_t a, std::int64_t b) {
  // Requests in both directions are cleared, so none is left pending between two friends.
  store_.social().remove_friend_request(a, b);
  store_.social().remove_friend_request(b, a);
  store_.social().add_friends(a, b, now());
  // Runs once for each side: for users 5 and 9, first 9 joins the channel of 5, then 5 joins the
  // channel of 9.
  for (const auto& [owner, other] : {std::pair{a, b}, std::pair{b, a}}) {
    // Someone who hasn't used moments yet has no channel and is skipped. When on(MyMomentsChannel)
    // makes it later, it adds all friends of that time, this one included.
    const auto mo = store_.social().moments_of(owner);
    const auto ch = mo ? store_.channels().channel(mo->channel) : std::nullopt;
    if (ch)
      areas().channels.add_to_channel(c, *ch, other);
  }
}

// A former friend leaves the moments channels, whose keys are then due to be
// replaced so that later moments stay out of their reach.
bool SocialHandler::unfriend(RequestContext& c, std::int64_t a, std::int64_t b) {
  // Also withdraws or declines pending requests. The result says whether anything changed, which
  // callers use to decide whether to notify both sides.
  bool changed = store_.social().remove_friend_request(a, b);
  // The removal stands on the left of || on purpose: with changed first, a true value would skip
  // the call and leave the second request in place.
  changed = store_.social().remove_friend_request(b, a) || changed;
  // Without a friendship neither side was let into the other's moments channel by one, so only the
  // requests matter.
  if (!store_.social().remove_friends(a, b))
    return changed;
  for (const auto& [owner, other] : {std::pair{a, b}, std::pair{b, a}}) {
    const auto mo = store_.social().moments_of(owner);
    const auto ch = mo ? store_.channels().channel(mo->channel) : std::nullopt;
    if (!ch || !store_.channels().channel_visible_from(ch->id, other))
      continue;
    store_.channels().remove_channel_member(ch->id, other);
    // At epoch 0 no key has been made yet, so there is none to replace; such a channel was already
    // marked as pending when it was created.
    if (ch->epoch > 0) {
      store_.channels().set_rotation_pending(ch->id, true);
      // Sent after the removal, so the former friend is no longer among the channel's members.
      c.push_to_channel(ch->id, sm::RotationRequired{ch->id}, std::nullopt);
    }
  }
  return true;
}

Reply SocialHandler::on(RequestContext& c, const cm::Friends&) {
  sm::Friends out;
  for (FriendRow& row : store_.social().friend_list(c.me())) {
    // Goes through the viewer's own view, so a block or an invisible friend shows as offline here
    // as it does elsewhere.
    const wire::Status s = status_seen_by(c.me(), row.user);
    out.friends.push_back(wire::FriendInfo{row.user, std::move(row.handle), row.state, s});
  }
  return out;
}

// Serves both to ask and to accept. If 5 adds 9, a request is stored; if 9 then adds 5, the two
// become friends. Repeating a request, or adding an existing friend, succeeds without a push.
Reply SocialHandler::on(RequestContext& c, const cm::AddFriend& m) {
  require(m.user != c.me(), "you can't add yourself as a friend");
  require(store_.accounts().user(m.user).has_value(), "no such user");
  require(!store_.social().is_blocked(c.me(), m.user), "you have blocked this user");
  if (store_.social().are_friends(c.me(), m.user) ||
      store_.social().has_friend_request(c.me(), m.user))
    return sm::Ok{};
  // The other user has already asked, so their privacy settings for incoming requests are not
  // consulted.
  if (store_.social().has_friend_request(m.user, c.me())) {
    befriend(c, c.me(), m.user);
  } else {
    require(admits_friend_request(m.user, c.me()),
            "this user isn't accepting friend requests from you");
    store_.social().add_friend_request(c.me(), m.user, now());
  }
  c.push({c.me(), m.user}, sm::FriendsChanged{});
  return sm::Ok{};
}

Reply SocialHandler::on(RequestContext& c, const cm::RemoveFriend& m) {
  // Covers ending a friendship as well as declining or withdrawing a request. If there was nothing
  // to remove, the answer is still Ok, but nobody is notified.
  if (m.user != c.me() && unfriend(c, c.me(), m.user))
    c.push({c.me(), m.user}, sm::FriendsChanged{});
  return sm::Ok{};
}

Reply SocialHandler::on(RequestContext& c, const cm::Block& m) {
  require(m.user != c.me(), "you can't block yourself");
  require(store_.accounts().user(m.user).has_value(), "no such user");
  // Both views are taken before the block is stored, since afterwards status_seen_by would answer
  // Offline for each and the changes below could no longer be detected.
  const wire::Status mine = status_seen_by(m.user, c.me());
  const wire::Status theirs = status_seen_by(c.me(), m.user);
  // Blocking someone again changes nothing, so the friendship and presence steps are skipped.
  if (!store_.social().add_block(c.me(), m.user, now()))
    return sm::Ok{};
  if (unfriend(c, c.me(), m.user))
    c.push({c.me(), m.user}, sm::FriendsChanged{});
  // Each now sees the other offline.
  if (mine != wire::Status::Offline)
    c.push(m.user, sm::PresenceChanged{c.me(), wire::Status::Offline});
  if (theirs != wire::Status::Offline)
    c.push(c.me(), sm::PresenceChanged{m.user, wire::Status::Offline});
  return sm::Ok{};
}

Reply SocialHandler::on(RequestContext& c, const cm::Unblock& m) {
  // The removal comes first, so the caller's own block is lifted even if the other user still
  // blocks them. In that case, or if there was no block, the two go on seeing each other as before
  // and no presence is sent.
  if (!store_.social().remove_block(c.me(), m.user) || store_.social().is_blocked(m.user, c.me()))
    return sm::Ok{};
  // No block is left between the two at this point, so the plain status is what each may see. Only
  // a status other than offline is news to them.
  if (const wire::Status s = status_of(c.me()); s != wire::Status::Offline)
    c.push(m.user, sm::PresenceChanged{c.me(), s});
  if (const wire::Status s = status_of(m.user); s != wire::Status::Offline)
    c.push(c.me(), sm::PresenceChanged{m.user, s});
  return sm::Ok{};
}

Reply SocialHandler::on(RequestContext& c, const cm::Blocks&) {
  return sm::Blocks{store_.social().blocks_of(c.me())};
}

Reply SocialHandler::on(RequestContext& c, const cm::GetPrivacy&) {
  return sm::Privacy{store_.social().privacy(c.me()).value_or(wire::Privacy{})};
}

Reply SocialHandler::on(RequestContext& c, const cm::SetPrivacy& m) {
  store_.social().set_privacy(c.me(), m.privacy);
  // Answers with what was stored and not with the request. The dereference relies on the call
  // above having left a row for this user.
  return sm::Privacy{*store_.social().privacy(c.me())};
}

Reply SocialHandler::on(RequestContext&, const cm::FindUser& m) {
  // The length is checked on the raw text, before blanks are trimmed. An overlong handle gets the
  // same answer as an unknown one.
  const auto u = m.handle.size() <= 256
                     ? store_.accounts().user_by_handle(normalised_handle(m.handle))
                     : std::nullopt;
  require(u.has_value(), "no such user");
  return sm::User{u->id};
}

Reply SocialHandler::on(RequestContext& c, const cm::GetProfile& m) {
  const auto u = store_.accounts().user(m.user);
  require(u.has_value(), "no such user");
  // Asking for a profile inside a server requires that both the caller and the user are members of
  // it. Without a server the global profile is returned.
  if (m.server) {
    require(store_.servers().server(*m.server).has_value(), "no such server");
    require(store_.servers().is_server_member(*m.server, c.me()),
            "you are not a member of this server");
    require(store_.servers().is_server_member(*m.server, m.user),
            "that user isn't a member of this server");
  }
  // Starts from the global profile and lays the server's overrides over it. The presence is masked
  // after that, on the finished profile.
  wire::Profile p = profile_of(*u);
  if (m.server)
    apply_server_profile(p, store_.servers().server_profile(*m.server, m.user));
  // Nobody else learns that a user chose to look offline.
  if (m.user != c.me() && p.presence == wire::Presence::Invisible)
    p.presence = wire::Presence::Online;
  return sm::Profile{m.user, m.server, std::move(p)};
}

Reply SocialHandler::on(RequestContext& c, const cm::SetProfile& m) {
  check_profile(m.profile);
  // The presence is part of the profile, so saving it may change the status. Going from Online to
  // Invisible gives Online before and Offline after, which is announced; an edit made while
  // unconnected gives Offline twice and sends no presence.
  const wire::Status before = status_of(c.me());
  store_.social().set_profile(c.me(), m.profile);
  const wire::Status after = status_of(c.me());
  const std::vector<std::int64_t> contacts = store_.social().contacts_of(c.me());
  // The user's other devices refresh their own profile too.
  std::vector<std::int64_t> told = contacts;
  // Only this list includes the user; the presence push below goes to the contacts alone.
  told.push_back(c.me());
  c.push(std::move(told), sm::ProfileChanged{c.me()});
  if (before != after)
    c.push(contacts, sm::PresenceChanged{c.me(), after});
  return sm::Ok{};
}

Reply SocialHandler::on(RequestContext& c, const cm::Statuses& m) {
  require(m.users.size() <= kMaxUsersPerQuery, "too many users in one request");
  sm::Statuses out;
  for (const std::int64_t u : distinct(m.users)) {
    // Unknown ids are left out without an error, so the reply may be shorter than the request and
    // has to be matched by user id, not by position.
    if (store_.accounts().user(u))
      out.statuses.emplace_back(u, status_seen_by(c.me(), u));
  }
  return out;
}

// An activity shows only while its user shows as online to the viewer.
Reply SocialHandler::on(RequestContext& c, const cm::Activities& m) {
  require(m.users.size() <= kMaxUsersPerQuery, "too many users in one request");
  sm::Activities out;
  for (const std::int64_t u : distinct(m.users)) {
    // Offline here covers users without a connection, invisible ones and those with a block in
    // either direction, so none of them gives away an activity.
    if (status_seen_by(c.me(), u) == wire::Status::Offline)
      continue;
    if (auto a = store_.social().activity(u))
      out.activities.emplace_back(u, std::move(*a));
  }
  return out;
}

Reply SocialHandler::on(RequestContext& c, const cm::SetActivity& m) {
  if (m.activity)
    check_activity(*m.activity);
  // Setting the same activity again, or clearing one that isn't set, ends here and spares the
  // contacts a push.
  if (store_.social().activity(c.me()) == m.activity)
    return sm::Ok{};
  store_.social().set_activity(c.me(), m.activity);
  // An invisible user's activity is stored but not announced, because telling contacts would show
  // that the user is there.
  if (status_of(c.me()) != wire::Status::Offline)
    tell_contacts(c, c.me(), sm::ActivityChanged{c.me(), m.activity});
  return sm::Ok{};
}

// Made on first use: a channel of a server of its own (listed nowhere, with
// no members), holding the user and their friends, its history visible to
// newcomers. It has no key yet, so the first post makes one.
Reply SocialHandler::on(RequestContext& c, const cm::MyMomentsChannel&) {
  if (const auto mo = store_.social().moments_of(c.me()))
    return sm::MomentsChannel{mo->channel};
  // No membership is added for the owner, which keeps this server out of servers_of().
  const std::int64_t server = store_.servers().create_server("moments", c.me());
  ChannelRow row;
  row.server = server;
  row.name = "moments";
  row.history_visible = true;
  const std::int64_t channel = store_.channels().create_channel(row);
  // Marks the missing first key as due.
  store_.channels().set_rotation_pending(channel, true);
  store_.channels().add_channel_member(channel, c.me(), 1);
  // Covers the friends of this moment; later ones come in through befriend().
  for (const std::int64_t f : store_.social().friends_of(c.me()))
    store_.channels().add_channel_member(channel, f, 1);
  // This row is what the lookup at the top finds next time. Without it, each call would make
  // another server and channel.
  store_.social().add_moments(c.me(), MomentsRow{server, channel});
  return sm::MomentsChannel{channel};
}

Reply SocialHandler::on(RequestContext& c, const cm::Moments&) {
  // Expired moments are filtered out by the cutoff, so they don't show even if the purge hasn't
  // run yet.
  return sm::Moments{store_.social().moments_visible_to(c.me(), now() - kMomentLifetimeMs)};
}

// A group is a server with the group flag: its members, a default role that
// lets them write, and one text channel for everyone with visible history.
// Its channel has no key yet: the first message makes one.
Reply SocialHandler::on(RequestContext& c, const cm::CreateGroup& m) {
  areas().integrations.require_not_bot(c.me());
  require(!m.name.empty() && m.name.size() <= limits::kMaxName,
          "a group name is 1 to 100 characters");
  std::vector<std::int64_t> members;
  // Repeated ids and the caller's own are dropped, so neither uses up a place nor gets a member
  // added twice.
  for (const std::int64_t u : distinct(m.members)) {
    if (u != c.me())
      members.push_back(u);
  }
  // The creator is the extra one: 49 others make 50 and pass, 50 others make 51 and are refused.
  require(members.size() + 1 <= kMaxGroupMembers, "a group has at most 50 members");
  // Every member is checked before the first write, so one who can't be added stops the whole
  // group before any of it exists.
  for (const std::int64_t u : members) {
    const auto user = store_.accounts().user(u);
    require(user.has_value(), "no such user");
    areas().integrations.require_not_bot(u);
    const Barrier b = barrier(c.me(), u);
    if (b == Barrier::YouBlocked)
      throw Refusal{"you have blocked " + user->handle};
    if (b == Barrier::Refused)
      throw Refusal{user->handle + " can't be added to a group by you"};
  }
  const std::int64_t server = store_.servers().create_server(m.name, c.me());
  store_.servers().mark_group(server);
  // This is the default role, so its right to write reaches members without a member_roles row for
  // each.
  store_.servers().create_role(server, "@everyone", 0, perm::SendMessages, 0, true);
  ChannelRow row;
  row.server = server;
  row.name = "general";
  row.everyone = true;
  row.history_visible = true;
  const std::int64_t channel = store_.channels().create_channel(row);
  store_.channels().set_rotation_pending(channel, true);
  store_.servers().add_server_member(server, c.me());
  store_.channels().add_channel_member(channel, c.me(), 1);
  for (const std::int64_t u : members) {
    // Being in the server and being in its channel are stored separately, and a member needs both.
    store_.servers().add_server_member(server, u);
    store_.channels().add_channel_member(channel, u, 1);
  }
  // Goes to the others only; the creator learns the new server's id from the reply.
  c.push(members, sm::ServerChanged{server});
  return sm::ServerCreated{server};
}

// Any member may add someone they may message.
Reply SocialHandler::on(RequestContext& c, const cm::AddToGroup& m) {
  const auto server = store_.servers().server(m.server);
  require(server.has_value(), "no such server");
  // Keeps this request to groups, so that it can't be used to put people into an ordinary server.
  require(store_.servers().is_group(m.server), "that server isn't a group");
  require(store_.servers().is_server_member(m.server, c.me()),
          "you are not a member of this group");
  const auto user = store_.accounts().user(m.user);
  require(user.has_value(), "no such user");
  // Tested before the size limit, so naming an existing member succeeds even in a full group.
  if (store_.servers().is_server_member(m.server, m.user))
    return sm::Ok{};
  areas().integrations.require_not_bot(m.user);
  // Counted before the newcomer is added: with 49 members one more is let in, with 50 the request
  // is refused.
  require(
      store_.servers().server_member_count(m.server) < static_cast<std::int64_t>(kMaxGroupMembers),
      "a group has at most 50 members");
  const Barrier b = barrier(c.me(), m.user);
  if (b == Barrier::YouBlocked)
    throw Refusal{"you have blocked " + user->handle};
  if (b == Barrier::Refused)
    throw Refusal{user->handle + " can't be added to a group by you"};
  store_.servers().add_server_member(m.server, m.user);
  // Only text channels open to everyone are joined. This uses add_to_channel and not the plain
  // store call of on(CreateGroup), because the channel may already have messages and keys that the
  // newcomer needs.
  for (const ChannelRow& ch : store_.channels().channels_of(m.server)) {
    if (ch.kind == wire::ChannelKind::Text && ch.everyone)
      areas().channels.add_to_channel(c, ch, m.user);
  }
  // Sent once the newcomer is in the server, so that they are among its members when the change is
  // announced.
  c.push_to_server(m.server, sm::ServerChanged{m.server}, c.me());
  return sm::Ok{};
}

}  // namespace vel::devserver
