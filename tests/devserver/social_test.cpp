// Friends, blocks, privacy, user lookup, presence, profiles, activities,
// moments and groups.

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "tests/devserver/fixture.hpp"

namespace vel::devserver::testing {
namespace {

using wire::Audience;
using wire::FriendState;
using wire::Status;

// After a round trip of its own, a user who was sent nothing has nothing waiting:
// pushes of a request are queued before anything that user asks next.
void expect_nothing_pushed(User& u) {
  // Reading the privacy settings changes nothing, so it serves as the round trip. Pushes still
  // unread from earlier steps count too, so a test has to take those before calling this.
  u.ws->request_as<sm::Privacy>(cm::GetPrivacy{});
  EXPECT_EQ(u.ws->pending_pushes(), 0u) << u.handle;
}

// The second request meets the first coming the other way and so accepts it. Both users are left
// with unread FriendsChanged pushes from this.
void befriend(User& a, User& b) {
  a.ws->request_as<sm::Ok>(cm::AddFriend{b.id});
  b.ws->request_as<sm::Ok>(cm::AddFriend{a.id});
}

using Friends = DevserverTest;

TEST_F(Friends, RequestsAcceptanceAndRemovalReachBothSidesOnly) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  User carol = sign_up("carol");

  alice.ws->request_as<sm::Ok>(cm::AddFriend{bob.id});
  EXPECT_TRUE(alice.ws->push_of<sm::FriendsChanged>());
  EXPECT_TRUE(bob.ws->push_of<sm::FriendsChanged>());
  // One pending request is seen from two sides: outgoing for the one who asked, incoming for the
  // other.
  EXPECT_EQ(
      alice.ws->request_as<sm::Friends>(cm::Friends{}).friends,
      (std::vector<wire::FriendInfo>{{bob.id, "bob", FriendState::Outgoing, Status::Online}}));
  EXPECT_EQ(
      bob.ws->request_as<sm::Friends>(cm::Friends{}).friends,
      (std::vector<wire::FriendInfo>{{alice.id, "alice", FriendState::Incoming, Status::Online}}));
  // Asking again changes nothing; the other side's request accepts.
  alice.ws->request_as<sm::Ok>(cm::AddFriend{bob.id});
  bob.ws->request_as<sm::Ok>(cm::AddFriend{alice.id});
  ASSERT_TRUE(alice.ws->push_of<sm::FriendsChanged>());
  EXPECT_EQ(alice.ws->request_as<sm::Friends>(cm::Friends{}).friends,
            (std::vector<wire::FriendInfo>{{bob.id, "bob", FriendState::Friends, Status::Online}}));

  // Either side can end the friendship without the other's consent. The entry disappears from
  // bob's list as well, instead of staying there in another state.
  alice.ws->request_as<sm::Ok>(cm::RemoveFriend{bob.id});
  EXPECT_TRUE(bob.ws->push_of<sm::FriendsChanged>());
  EXPECT_TRUE(bob.ws->request_as<sm::Friends>(cm::Friends{}).friends.empty());
  // Carol is signed in throughout but has no part in this, so not one of the changes may have
  // reached her.
  expect_nothing_pushed(carol);

  EXPECT_EQ(alice.ws->request_error(cm::AddFriend{alice.id}), "you can't add yourself as a friend");
  EXPECT_EQ(alice.ws->request_error(cm::AddFriend{999}), "no such user");
}

TEST_F(Friends, LookupForgivesBlanksAnAtSignAndCapitals) {
  User bob = sign_up("bob");
  // "  @Bob " loses its blanks, then the at sign, then its capital, and ends up as "bob". Bob is
  // looking himself up, which is allowed.
  for (const char* handle : {"bob", "  @Bob ", "BOB"}) {
    EXPECT_EQ(bob.ws->request_as<sm::User>(cm::FindUser{handle}).user, bob.id) << handle;
  }
  // "bobby" shows that a handle has to match in full, and "@" leaves an empty name once the sign
  // is gone.
  for (const char* handle : {"bobby", "", "@"}) {
    EXPECT_EQ(bob.ws->request_error(cm::FindUser{handle}), "no such user") << handle;
  }
}

// ------------------------------------------------------------- privacy

using Privacy = DevserverTest;

TEST_F(Privacy, TheAudiencesDecideWhoMayMessageAndWhoMayAskToBeFriends) {
  User bob = sign_up("bob");
  User friend_ = sign_up("alice");  // bob's friend
  User member = sign_up("dave");    // shares a server with bob
  User fof = sign_up("erin");       // a friend of alice's
  User stranger = sign_up("carol");
  // These two friendships put erin two steps from bob, through alice. Neither alice nor erin joins
  // the server below, so dave alone is a fellow member.
  befriend(bob, friend_);
  befriend(friend_, fof);
  const Community guild = make_community(bob);
  join(member, guild, bob);

  EXPECT_EQ(bob.ws->request_as<sm::Privacy>(cm::GetPrivacy{}).privacy,
            (wire::Privacy{Audience::Everyone, Audience::Everyone}));

  const std::vector<User*> others = {&friend_, &member, &fof, &stranger};
  // The two lists differ in length: alice is already bob's friend and has no request to make, so
  // may_ask starts with dave.
  struct Case {
    const char* name;
    Audience audience;
    std::vector<bool> may_message;  // friend, member, friend of a friend, stranger
    std::vector<bool> may_ask;      // member, friend of a friend, stranger
  };
  // The audience Friends means two things. For messages it admits bob's own friends; for requests
  // it admits friends of his friends, so erin may ask but not write. ServerMembers lets friends
  // write even without a shared server, yet refuses erin's request, so for requests it is not
  // simply a wider Friends.
  const Case cases[] = {
      {"Everyone", Audience::Everyone, {true, true, true, true}, {true, true, true}},
      {"ServerMembers", Audience::ServerMembers, {true, true, false, false}, {true, false, false}},
      {"Friends", Audience::Friends, {true, false, false, false}, {false, true, false}},
      {"Nobody", Audience::Nobody, {false, false, false, false}, {false, false, false}},
  };
  const wire::OlmCiphertext ct{1, bytes_of("hi")};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Both audiences get the same value, so one pass tests messages and requests together. The
    // reply carries the settings as stored.
    const auto stored =
        bob.ws->request_as<sm::Privacy>(cm::SetPrivacy{wire::Privacy{k.audience, k.audience}});
    EXPECT_EQ(stored.privacy, (wire::Privacy{k.audience, k.audience}));
    for (std::size_t i = 0; i < others.size(); ++i) {
      // Either outcome can be right here, so the raw reply is taken instead of request_as or
      // request_error, which each expect one kind.
      const FramePtr reply = others[i]->ws->request(cm::SendDm{bob.id, ct, false});
      EXPECT_EQ(std::holds_alternative<sm::Ok>(reply->msg), k.may_message[i])
          << others[i]->handle << ": " << describe(*reply);
      if (!k.may_message[i]) {
        EXPECT_EQ(describe(*reply),
                  R"(Error { message: "this user doesn't accept messages from you" })");
      }
    }
    // Starts at 1 to pass over alice, hence the i - 1 into may_ask: i = 1 is dave, who has entry
    // 0.
    for (std::size_t i = 1; i < others.size(); ++i) {
      const FramePtr reply = others[i]->ws->request(cm::AddFriend{bob.id});
      EXPECT_EQ(std::holds_alternative<sm::Ok>(reply->msg), k.may_ask[i - 1])
          << others[i]->handle << ": " << describe(*reply);
      // Without this an accepted request would still be pending in the next case and blur its
      // result. It also runs after a refusal, so removing a friend who isn't there has to succeed.
      others[i]->ws->request_as<sm::Ok>(cm::RemoveFriend{bob.id});  // withdraws it again
    }
  }
}

// --------------------------------------------------------------- blocks

using Blocks = DevserverTest;

TEST_F(Blocks, ABlockEndsTheFriendshipAndStopsMessagesCallsRequestsAndPresence) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  befriend(alice, bob);
  // The conversation has to exist before the block, so that the checks below fail because of the
  // block and not for want of a thread.
  const std::int64_t thread = alice.ws->request_as<sm::DmThread>(cm::DmOpen{bob.id}).thread;
  // Keys and messages of a conversation use the negated thread id where a channel would use its
  // own. Alice supplies the key of epoch 1 once for herself and once for bob.
  alice.ws->request_as<sm::Ok>(cm::DmUploadKeys{
      thread, {wrapped(-thread, 1, alice.id, alice.id), wrapped(-thread, 1, bob.id, alice.id)}});

  alice.ws->request_as<sm::Ok>(cm::Block{bob.id});
  // Both are still connected, yet each is told that the other went offline. The block hides
  // presence in both directions, also from the one who made it.
  EXPECT_EQ(alice.ws->push_of<sm::PresenceChanged>(),
            (sm::PresenceChanged{bob.id, Status::Offline}));
  ASSERT_TRUE(bob.ws->push_of<sm::FriendsChanged>());
  const auto gone = bob.ws->push_of<sm::PresenceChanged>();
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, (sm::PresenceChanged{alice.id, Status::Offline}));
  EXPECT_TRUE(bob.ws->request_as<sm::Friends>(cm::Friends{}).friends.empty());
  EXPECT_EQ(alice.ws->request_as<sm::Blocks>(cm::Blocks{}).users,
            (std::vector<wire::BlockedUser>{{bob.id, "bob"}}));
  // Asking outright gives the same answer as the push, so the query doesn't reveal that alice is
  // online.
  EXPECT_EQ(bob.ws->request_as<sm::Statuses>(cm::Statuses{{alice.id}}).statuses,
            (std::vector<std::pair<std::int64_t, Status>>{{alice.id, Status::Offline}}));

  // These are the words of a refusal by privacy settings, so the text doesn't tell bob that he is
  // blocked.
  const std::string refused = "this user doesn't accept messages from you";
  EXPECT_EQ(bob.ws->request_error(cm::SendDmV2{thread, sealed(-thread, 1, bob.id, "x"), false}),
            refused);
  EXPECT_EQ(bob.ws->request_error(cm::CallSignal{alice.id, sealed(-thread, 1, bob.id, "ring")}),
            refused);
  EXPECT_EQ(bob.ws->request_error(cm::SendDm{alice.id, {1, bytes_of("x")}, false}), refused);
  // The one who blocked can't write either, but is told the real reason, since the block is her
  // own.
  EXPECT_EQ(alice.ws->request_error(cm::SendDmV2{thread, sealed(-thread, 1, alice.id, "x"), false}),
            "you have blocked this user");
  EXPECT_EQ(bob.ws->request_error(cm::AddFriend{alice.id}),
            "this user isn't accepting friend requests from you");
  EXPECT_EQ(alice.ws->request_error(cm::AddFriend{bob.id}), "you have blocked this user");
  // The existing conversation still opens, so its history stays readable.
  EXPECT_EQ(bob.ws->request_as<sm::DmThread>(cm::DmOpen{alice.id}).thread, thread);
  // Typing is answered with Ok although it isn't passed on. The check after it also covers the
  // refused messages, call and friend request: none of them may have left a push for alice.
  bob.ws->request_as<sm::Ok>(cm::Typing{std::nullopt, alice.id});
  expect_nothing_pushed(alice);

  alice.ws->request_as<sm::Ok>(cm::Unblock{bob.id});
  EXPECT_TRUE(alice.ws->request_as<sm::Blocks>(cm::Blocks{}).users.empty());
  // The old thread and its key of epoch 1 work again at once. The friendship is gone, but the
  // default audience lets everyone write.
  bob.ws->request_as<sm::DmSent>(cm::SendDmV2{thread, sealed(-thread, 1, bob.id, "hi"), false});
  EXPECT_EQ(alice.ws->request_error(cm::Block{alice.id}), "you can't block yourself");
}

// -------------------------------------------- presence, profiles, activity

using Presence = DevserverTest;

TEST_F(Presence, StatusProfileAndActivityChangesReachContactsOnly) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  User carol = sign_up("carol");
  befriend(alice, bob);

  // The unknown id 999 is left out and the repeated bob is answered once. Carol is no friend of
  // alice, yet her status can be asked for; what is kept to contacts is the pushes.
  EXPECT_EQ(
      alice.ws->request_as<sm::Statuses>(cm::Statuses{{bob.id, carol.id, 999, bob.id}}).statuses,
      (std::vector<std::pair<std::int64_t, Status>>{{bob.id, Status::Online},
                                                    {carol.id, Status::Online}}));
  const auto fresh = alice.ws->request_as<sm::Profile>(cm::GetProfile{bob.id, std::nullopt});
  EXPECT_EQ(fresh.profile.username, "bob");

  wire::Profile p;
  p.username = "Bobby";
  p.bio = "plays chess";
  p.presence = wire::Presence::Invisible;
  p.avatar = "media:7";
  // One request leads to two pushes for alice: the profile has changed, and going invisible looks
  // like going offline. Bob's own connection hears of the profile too.
  bob.ws->request_as<sm::Ok>(cm::SetProfile{p});
  EXPECT_EQ(alice.ws->push_of<sm::ProfileChanged>(), (sm::ProfileChanged{bob.id}));
  EXPECT_EQ(alice.ws->push_of<sm::PresenceChanged>(),
            (sm::PresenceChanged{bob.id, Status::Offline}));
  EXPECT_EQ(bob.ws->push_of<sm::ProfileChanged>(), (sm::ProfileChanged{bob.id}));
  // Bob reads back just what he stored, including Invisible, while alice's copy below has the
  // presence altered.
  EXPECT_EQ(bob.ws->request_as<sm::Profile>(cm::GetProfile{bob.id, std::nullopt}).profile, p);
  const auto seen = alice.ws->request_as<sm::Profile>(cm::GetProfile{bob.id, std::nullopt});
  EXPECT_EQ(seen.profile.bio, "plays chess");
  EXPECT_EQ(seen.profile.presence, wire::Presence::Online);  // invisibility is not told

  // While invisible the activity is stored but shown to nobody.
  const wire::Activity chess{wire::ActivityKind::Playing, "Chess", "ranked", "chess.exe", 5};
  bob.ws->request_as<sm::Ok>(cm::SetActivity{chess});
  EXPECT_TRUE(alice.ws->request_as<sm::Activities>(cm::Activities{{bob.id}}).activities.empty());
  p.presence = wire::Presence::Online;
  bob.ws->request_as<sm::Ok>(cm::SetProfile{p});
  EXPECT_EQ(alice.ws->push_of<sm::PresenceChanged>(),
            (sm::PresenceChanged{bob.id, Status::Online}));
  // The activity set while invisible shows up without being sent again. Carol has none, so she is
  // missing from the reply instead of having an empty entry.
  EXPECT_EQ(alice.ws->request_as<sm::Activities>(cm::Activities{{bob.id, carol.id}}).activities,
            (std::vector<std::pair<std::int64_t, wire::Activity>>{{bob.id, chess}}));
  bob.ws->request_as<sm::Ok>(cm::SetActivity{std::nullopt});
  EXPECT_EQ(alice.ws->push_of<sm::ActivityChanged>(), (sm::ActivityChanged{bob.id, std::nullopt}));

  // The last connection going away takes the user offline and ends the activity.
  bob.ws->request_as<sm::Ok>(cm::SetActivity{chess});
  // Takes the push for the activity, which proves that it was showing before the connection goes.
  ASSERT_TRUE(alice.ws->push_of<sm::ActivityChanged>());
  bob.ws->drop();
  EXPECT_EQ(alice.ws->push_of<sm::PresenceChanged>(),
            (sm::PresenceChanged{bob.id, Status::Offline}));
  // Bob's old connection must be gone before he logs in again, or the new one might not be his
  // first and would bring no Online push.
  ASSERT_TRUE(server_.wait_for_connections(bob.id, 0, kWait));
  EXPECT_EQ(alice.ws->request_as<sm::Statuses>(cm::Statuses{{bob.id}}).statuses,
            (std::vector<std::pair<std::int64_t, Status>>{{bob.id, Status::Offline}}));
  bob.ws = log_in(bob);
  EXPECT_EQ(alice.ws->push_of<sm::PresenceChanged>(),
            (sm::PresenceChanged{bob.id, Status::Online}));
  // Unlike after a spell of being invisible, the activity doesn't return: losing the last
  // connection cleared it.
  EXPECT_TRUE(alice.ws->request_as<sm::Activities>(cm::Activities{{bob.id}}).activities.empty());
  expect_nothing_pushed(carol);

  // One character over the limit, with the rest of the profile as it was accepted before.
  p.bio = std::string(1001, 'b');
  EXPECT_EQ(bob.ws->request_error(cm::SetProfile{p}), "a bio is at most 1000 characters");
  EXPECT_EQ(bob.ws->request_error(cm::GetProfile{999, std::nullopt}), "no such user");
}

// ---------------------------------------------------------------- moments

constexpr std::int64_t kStart = 1'700'000'000'000;
// In milliseconds, like the server's clock: 3,600,000.
constexpr std::int64_t kHour = 60 * 60 * 1000;

ServerOptions with_clock(const std::shared_ptr<std::atomic<std::int64_t>>& now) {
  ServerOptions options;
  // The lambda holds its own share of the clock. The fixture's now_ is destroyed before its base
  // class, so a reference to it could dangle while the server is still running.
  options.clock = [now] {
    return now->load();
  };
  return options;
}

class Moments : public DevserverTest {
 protected:
  // The clock has to exist before the base class is built with it, so this makes one and
  // delegates.
  Moments() : Moments(std::make_shared<std::atomic<std::int64_t>>(kStart)) {}
  explicit Moments(std::shared_ptr<std::atomic<std::int64_t>> now)
      : DevserverTest(with_clock(now)), now_(std::move(now)) {}

  // Sets an absolute time, so the steps of a test can be stated as distances from kStart.
  void set_time(std::int64_t ms) { now_->store(ms); }

  std::shared_ptr<std::atomic<std::int64_t>> now_;
};

TEST_F(Moments, FriendsSeeThemForADayAndNobodyElseEver) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  User carol = sign_up("carol");
  befriend(alice, bob);

  // Asking twice must give the same channel, since friends and keys are tied to its id.
  const std::int64_t ch = alice.ws->request_as<sm::MomentsChannel>(cm::MyMomentsChannel{}).channel;
  EXPECT_EQ(alice.ws->request_as<sm::MomentsChannel>(cm::MyMomentsChannel{}).channel, ch);
  const auto info = alice.ws->request_as<sm::ChannelInfo>(cm::ChannelInfo{ch});
  // Epoch 0 means that no key has been made yet. The two members are alice and bob, who is in the
  // channel through the friendship alone.
  EXPECT_EQ(info.epoch, 0);
  EXPECT_TRUE(info.rotation_pending);  // the first post makes the key
  ASSERT_EQ(info.members.size(), 2u);
  EXPECT_TRUE(alice.ws->request_as<sm::Servers>(cm::MyServers{}).servers.empty());

  // The key of epoch 1 is supplied for both members by alice. The messages below are sealed under
  // that same epoch.
  alice.ws->request_as<sm::Ok>(cm::UploadChannelKeys{
      ch, {wrapped(ch, 1, alice.id, alice.id), wrapped(ch, 1, bob.id, alice.id)}});
  alice.ws->request_as<sm::Ok>(cm::SendChannel{sealed(ch, 1, alice.id, "sunrise"), false});
  ASSERT_TRUE(bob.ws->push_of<sm::ChannelMessage>());
  // A friend's reaction goes into the channel but is no moment.
  bob.ws->request_as<sm::Ok>(cm::SendChannel{sealed(ch, 1, bob.id, "reaction"), true});
  // The channel now holds two messages, but the count is 1 because the reaction is left out.
  const wire::MomentsInfo one{alice.id, "alice", ch, kStart, 1};
  EXPECT_EQ(bob.ws->request_as<sm::Moments>(cm::Moments{}).moments,
            std::vector<wire::MomentsInfo>{one});
  EXPECT_EQ(alice.ws->request_as<sm::Moments>(cm::Moments{}).moments,
            std::vector<wire::MomentsInfo>{one});
  EXPECT_TRUE(carol.ws->request_as<sm::Moments>(cm::Moments{}).moments.empty());
  EXPECT_EQ(carol.ws->request_error(cm::History{ch, std::nullopt, 10}),
            "you are not a member of this channel");

  set_time(kStart + 12 * kHour);
  alice.ws->request_as<sm::Ok>(cm::SendChannel{sealed(ch, 1, alice.id, "noon"), false});
  // The time is that of the newest moment, not the first, and the count covers both.
  EXPECT_EQ(bob.ws->request_as<sm::Moments>(cm::Moments{}).moments,
            (std::vector<wire::MomentsInfo>{{alice.id, "alice", ch, kStart + 12 * kHour, 2}}));

  // Exactly 24 hours on, the first moment and the reaction are gone.
  set_time(kStart + 24 * kHour);
  // Sunrise was sent at kStart and is exactly 24 hours old, so a message expires on reaching that
  // age, not after it. Noon is 12 hours old and stays.
  EXPECT_EQ(bob.ws->request_as<sm::Moments>(cm::Moments{}).moments,
            (std::vector<wire::MomentsInfo>{{alice.id, "alice", ch, kStart + 12 * kHour, 1}}));
  // The expired messages are gone from the history as well, the reaction included, and not just
  // from the summary.
  const auto left = bob.ws->request_as<sm::History>(cm::History{ch, std::nullopt, 10}).messages;
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].msg, sealed(ch, 1, alice.id, "noon"));
  // Noon was sent at 12 hours and reaches its own 24 here, which empties the channel.
  set_time(kStart + 36 * kHour);
  EXPECT_TRUE(bob.ws->request_as<sm::Moments>(cm::Moments{}).moments.empty());
  EXPECT_TRUE(bob.ws->request_as<sm::History>(cm::History{ch, std::nullopt, 10}).messages.empty());

  // A new friend joins the channel and the key holder is asked to share;
  // a former friend leaves it and the key is due to be replaced.
  befriend(carol, alice);
  const auto needed = alice.ws->push_of<sm::KeysNeeded>();
  ASSERT_TRUE(needed);
  // Carol joined after the key of epoch 1 was handed out, so the push names her and that epoch as
  // what is lacking.
  EXPECT_EQ(*needed, (sm::KeysNeeded{ch, {{carol.id, 1}}}));
  carol.ws->request_as<sm::History>(cm::History{ch, std::nullopt, 10});
  // It is bob who ends the friendship, yet he leaves alice's channel. He has held the key of epoch
  // 1, so alice is told to replace it.
  bob.ws->request_as<sm::Ok>(cm::RemoveFriend{alice.id});
  EXPECT_EQ(alice.ws->push_of<sm::RotationRequired>(), (sm::RotationRequired{ch}));
  EXPECT_EQ(bob.ws->request_error(cm::SendChannel{sealed(ch, 1, bob.id, "x"), true}),
            "you are not a member of this channel");
}

// ----------------------------------------------------------------- groups

using Groups = DevserverTest;

TEST_F(Groups, AGroupIsAServerWithTheGroupFlagAndMembersAddWhoMayBeMessaged) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  User carol = sign_up("carol");
  User dave = sign_up("dave");
  User erin = sign_up("erin");
  // Dave closes the first audience, for messages, and leaves friend requests open. His refusals
  // below show that being added to a group follows the message setting.
  dave.ws->request_as<sm::Privacy>(
      cm::SetPrivacy{wire::Privacy{Audience::Nobody, Audience::Everyone}});
  const Community guild = make_community(alice);

  // Bob is listed twice and alice names herself. Neither is an error, so a client need not tidy
  // the list first.
  const std::int64_t group =
      alice.ws->request_as<sm::ServerCreated>(cm::CreateGroup{"Trip", {bob.id, bob.id, alice.id}})
          .server;
  EXPECT_EQ(bob.ws->push_of<sm::ServerChanged>(), (sm::ServerChanged{group}));
  // The creator and the invited member must see the same thing: a server marked as a group, with a
  // single channel in which both may write.
  for (User* u : {&alice, &bob}) {
    SCOPED_TRACE(u->handle);
    const auto servers = u->ws->request_as<sm::Servers>(cm::MyServers{}).servers;
    const auto it = std::find_if(servers.begin(), servers.end(),
                                 [&](const wire::ServerSummary& s) { return s.id == group; });
    ASSERT_NE(it, servers.end());
    EXPECT_TRUE(it->group);
    EXPECT_EQ(it->name, "Trip");
    ASSERT_EQ(it->channels.size(), 1u);
    EXPECT_TRUE(it->channels[0].can_send);
  }
  const auto alices = alice.ws->request_as<sm::Servers>(cm::MyServers{}).servers;
  ASSERT_EQ(alices.size(), 2u);
  // The order of the two servers is not relied on. Whichever is the guild must not carry the group
  // flag.
  EXPECT_FALSE(alices[0].id == guild.server ? alices[0].group : alices[1].group);

  // Bob didn't create the group, so being a member is enough to add someone. The newcomer and the
  // existing member alice both hear of it.
  bob.ws->request_as<sm::Ok>(cm::AddToGroup{group, carol.id});
  EXPECT_EQ(carol.ws->push_of<sm::ServerChanged>(), (sm::ServerChanged{group}));
  EXPECT_EQ(alice.ws->push_of<sm::ServerChanged>(), (sm::ServerChanged{group}));
  EXPECT_EQ(carol.ws->request_as<sm::Servers>(cm::MyServers{}).servers.size(), 1u);

  EXPECT_EQ(alice.ws->request_error(cm::AddToGroup{group, dave.id}),
            "dave can't be added to a group by you");
  // One member who can't be added fails the whole request; the group isn't made without him.
  EXPECT_EQ(alice.ws->request_error(cm::CreateGroup{"Again", {dave.id}}),
            "dave can't be added to a group by you");
  // Erin would be adding herself, but it is the one who adds that has to be a member already.
  EXPECT_EQ(erin.ws->request_error(cm::AddToGroup{group, erin.id}),
            "you are not a member of this group");
  // Alice made this server, so what stops her is its missing group flag and not a lack of
  // membership.
  EXPECT_EQ(alice.ws->request_error(cm::AddToGroup{guild.server, bob.id}),
            "that server isn't a group");
  EXPECT_EQ(alice.ws->request_error(cm::CreateGroup{"", {}}),
            "a group name is 1 to 100 characters");
  // An empty member list is fine, unlike the empty name above: the creator alone makes a group.
  alice.ws->request_as<sm::ServerCreated>(cm::CreateGroup{"Just me", {}});
  expect_nothing_pushed(erin);
}

}  // namespace
}  // namespace vel::devserver::testing
