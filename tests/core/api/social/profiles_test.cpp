// Profiles, presence and activities, as other users see them.
#include <string>

#include "tests/core/api/social/social_fixture.hpp"

namespace vel::api::test {
namespace {

using session::UiPresence;
using session::UiStatus;

// Checks what one user's profile, presence and activity look like to others. A change made through
// alice's app is followed by a wait on bob's sink or by a read through bob's app, and is compared
// with whole values, so a field that is lost or altered on the way shows up. Some tests also look
// at the requests the server received, to prove what was sent and not just what came back.
class Profiles : public SocialApi {};

TEST_F(Profiles, AProfileSetIsWhatOthersReadAndItsPresenceIsTheirStatus) {
  const Person alice = person("alice");
  const Person bob = person("bob");
  befriend(alice, bob);

  const UiProfile mine{"Alice A.",
                       std::nullopt,
                       "likes tea",
                       "busy",
                       UiPresence::DoNotDisturb,
                       "🍵",
                       1'700'000'000'000,
                       std::string("media:42"),
                       0x123456,
                       "playing",
                       "chess"};
  ok(run(api::set_profile(alice.app, mine)));
  // One set_profile leads to two events for a friend: the profile change, and the presence within
  // it as a status.
  EXPECT_TRUE(bob.sink->wait_for<ui::ProfileChanged>(
      [&](const ui::ProfileChanged& e) { return e.user == alice.id; }));
  EXPECT_TRUE(bob.sink->wait_for<ui::Presence>([&](const ui::Presence& p) {
    return p.user == alice.id && p.status == UiStatus::DoNotDisturb;
  }));
  EXPECT_EQ(ok(run(api::profile(bob.app, alice.id, std::nullopt))), mine);
  EXPECT_EQ(ok(run(api::profile(alice.app, alice.id, std::nullopt))), mine);

  // Statuses: in the server's order, unknown users left out by the server.
  EXPECT_EQ(
      ok(run(api::statuses(bob.app, {alice.id, 999'999, bob.id, alice.id}))),
      (std::vector<UiUserStatus>{{alice.id, UiStatus::DoNotDisturb}, {bob.id, UiStatus::Online}}));
  // Of the four ids asked for above two came back, since alice, asked for twice, is listed once.
  // Asking for nobody gives an empty list, not an error.
  EXPECT_TRUE(ok(run(api::statuses(bob.app, {}))).empty());

  // Invisible reads as offline to others and is never shown in the profile.
  UiProfile hidden = mine;
  hidden.presence = UiPresence::Invisible;
  ok(run(api::set_profile(alice.app, hidden)));
  EXPECT_EQ(ok(run(api::statuses(bob.app, {alice.id}))),
            (std::vector<UiUserStatus>{{alice.id, UiStatus::Offline}}));
  // Bob reads Online here although the status list just said Offline; alice's own read below gives
  // back the Invisible she set.
  EXPECT_EQ(ok(run(api::profile(bob.app, alice.id, std::nullopt))).presence, UiPresence::Online);
  EXPECT_EQ(ok(run(api::profile(alice.app, alice.id, std::nullopt))).presence,
            UiPresence::Invisible);
}

TEST_F(Profiles, AProfileWithinAServerNeedsBothToBeMembers) {
  const Person alice = person("alice");
  const Person bob = person("bob");
  const Person carol = person("carol");
  // Carol is left out of the community, so that her request at the end is refused.
  const auto community = make_community(alice.app, {bob.app});

  EXPECT_EQ(ok(run(api::profile(bob.app, alice.id, community.server))).username, "alice");
  const auto asked = requests<cm::GetProfile>(bob.id);
  // The single request must carry the server's id, and the size is checked first because asked[0]
  // is read next.
  ASSERT_EQ(asked.size(), 1U);
  EXPECT_EQ(asked[0], (cm::GetProfile{alice.id, community.server}));
  EXPECT_EQ(error_text(run(api::profile(carol.app, alice.id, community.server))),
            "server: you are not a member of this server");
}

TEST_F(Profiles, AnActivityIsNormalisedPublishedToContactsAndCleared) {
  const Person alice = person("alice");
  const Person bob = person("bob");
  befriend(alice, bob);

  // Any kind but the exact lower-case words is playing; texts are trimmed
  // and cut to 128 characters.
  const std::string long_detail(200, 'd');
  // "Watching" has a capital, so it becomes "playing"; "  Chess  " becomes "Chess"; the 200
  // letters are cut to 128; and the blank text " \t " ends up empty. The number 5 passes through
  // unchanged.
  ok(run(
      api::set_activity(alice.app, UiActivity{"Watching", "  Chess  ", long_detail, " \t ", 5})));
  const UiActivity played{"playing", "Chess", std::string(128, 'd'), "", 5};
  EXPECT_TRUE(bob.sink->wait_for<ui::Activity>(
      [&](const ui::Activity& e) { return e.user == alice.id && e.activity == played; }));
  // Bob has set no activity, so he is left out of the answer and gets no empty entry.
  EXPECT_EQ(ok(run(api::activities(bob.app, {alice.id, bob.id}))),
            (std::vector<UiUserActivity>{{alice.id, played}}));

  // The exact lower-case word is kept, in contrast to "Watching" above.
  ok(run(api::set_activity(alice.app, UiActivity{"watching", "Film", "", "Player", 6})));
  EXPECT_EQ(ok(run(api::activities(bob.app, {alice.id}))),
            (std::vector<UiUserActivity>{{alice.id, {"watching", "Film", "", "Player", 6}}}));

  ok(run(api::set_activity(alice.app, std::nullopt)));
  EXPECT_TRUE(bob.sink->wait_for<ui::Activity>(
      [&](const ui::Activity& e) { return e.user == alice.id && !e.activity; }));
  EXPECT_TRUE(ok(run(api::activities(bob.app, {alice.id}))).empty());
  // Clearing is sent as a third SetActivity that holds no activity, not left out or sent as an
  // empty text.
  const auto sent = requests<cm::SetActivity>(alice.id);
  ASSERT_EQ(sent.size(), 3U);
  EXPECT_FALSE(sent[2].activity.has_value());
}

}  // namespace
}  // namespace vel::api::test
