// Friends, blocks, privacy and the user lookup, as the other user sees them.
#include "tests/core/api/social/social_fixture.hpp"

namespace vel::api::test {
namespace {

using session::UiFriendState;
using session::UiStatus;

// Runs the friend, block and privacy calls between two registered users on one test server and
// checks the changes from the other user's side as well. A typical step is one user's call, a wait
// on an event stream, and a query of what the server now holds. The stream counts are cumulative
// from when listening began, so a test's later waits name higher totals, and the steps can't be
// reordered freely.
class Social : public SocialApi {};

TEST_F(Social, ARequestFoundByHandleIsAcceptedAndThenEndedOnBothSides) {
  const Person alice = person("alice");
  const Person bob = person("bob");

  // The handle goes out exactly as typed; the server forgives the blanks,
  // the at sign and the capitals.
  EXPECT_EQ(ok(run(api::find_user(alice.app, " @Bob "))), bob.id);
  ASSERT_EQ(requests<cm::FindUser>(alice.id).size(), 1U);
  // Reads back the recorded request, which shows that find_user itself trims and folds nothing.
  EXPECT_EQ(requests<cm::FindUser>(alice.id)[0].handle, " @Bob ");

  ok(run(api::add_friend(alice.app, bob.id)));
  ASSERT_TRUE(wait_count<ui::FriendsChanged>(bob, 1));
  // One pending request is seen from two sides: Outgoing for Alice, who sent it, and Incoming for
  // Bob.
  EXPECT_EQ(ok(run(api::friends(alice.app))),
            (std::vector<UiFriend>{{bob.id, "bob", UiFriendState::Outgoing, UiStatus::Online}}));
  EXPECT_EQ(
      ok(run(api::friends(bob.app))),
      (std::vector<UiFriend>{{alice.id, "alice", UiFriendState::Incoming, UiStatus::Online}}));

  // Accepting is the same call from the other side.
  ok(run(api::add_friend(bob.app, alice.id)));
  // The total covers all of Alice's stream, so 2 asks for more than a single notice so far, and
  // the removal below raises it to 3.
  ASSERT_TRUE(wait_count<ui::FriendsChanged>(alice, 2));
  EXPECT_EQ(ok(run(api::friends(alice.app))),
            (std::vector<UiFriend>{{bob.id, "bob", UiFriendState::Friends, UiStatus::Online}}));

  ok(run(api::remove_friend(bob.app, alice.id)));
  ASSERT_TRUE(wait_count<ui::FriendsChanged>(alice, 3));
  EXPECT_TRUE(ok(run(api::friends(alice.app))).empty());
  EXPECT_TRUE(ok(run(api::friends(bob.app))).empty());
}

TEST_F(Social, AHandleOfNobodyFailsWithTheServersText) {
  const Person alice = person("alice");
  EXPECT_EQ(error_text(run(api::find_user(alice.app, "nobody"))), "server: no such user");
}

TEST_F(Social, ABlockEndsTheFriendshipHidesPresenceAndRefusesMessagesUntilLifted) {
  const Person alice = person("alice");
  const Person bob = person("bob");
  befriend(alice, bob);
  // Takes in the two notices of befriend before the block, so that the third one awaited below
  // stands for the friendship's end.
  ASSERT_TRUE(wait_count<ui::FriendsChanged>(bob, 2));

  ok(run(api::block(alice.app, bob.id)));
  EXPECT_EQ(ok(run(api::blocks(alice.app))), (std::vector<UiBlocked>{{bob.id, "bob"}}));
  EXPECT_TRUE(ok(run(api::blocks(bob.app))).empty());

  // Bob's stream: the friendship ended and Alice went offline for him.
  ASSERT_TRUE(wait_count<ui::FriendsChanged>(bob, 3));
  // Both user and status must match, as an earlier Presence in the stream may report someone else
  // or another status.
  EXPECT_TRUE(bob.sink->wait_for<ui::Presence>(
      [&](const ui::Presence& p) { return p.user == alice.id && p.status == UiStatus::Offline; }));
  EXPECT_TRUE(ok(run(api::friends(bob.app))).empty());
  EXPECT_EQ(ok(run(api::statuses(bob.app, {alice.id}))),
            (std::vector<UiUserStatus>{{alice.id, UiStatus::Offline}}));

  auto dm = run(session::e2e::send_thread_dm(bob.app->client(), alice.id, "hello?"));
  ASSERT_FALSE(dm.ok());
  EXPECT_EQ(dm.error().text(), "server: this user doesn't accept messages from you");
  EXPECT_EQ(error_text(run(api::add_friend(bob.app, alice.id))),
            "server: this user isn't accepting friend requests from you");

  ok(run(api::unblock(alice.app, bob.id)));
  EXPECT_TRUE(ok(run(api::blocks(alice.app))).empty());
  EXPECT_EQ(ok(run(api::statuses(bob.app, {alice.id}))),
            (std::vector<UiUserStatus>{{alice.id, UiStatus::Online}}));
  // The same request was refused during the block; here ok() demands that it passes.
  ok(run(api::add_friend(bob.app, alice.id)));
}

TEST_F(Social, PrivacyAudiencesDecideWhoMayMessageAndRequest) {
  const Person alice = person("alice");
  const Person bob = person("bob");
  EXPECT_EQ(ok(run(api::privacy(alice.app))),
            (UiPrivacy{UiAudience::Everyone, UiAudience::Everyone}));

  // Bob shares no server with Alice: both ways in are closed to him.
  EXPECT_EQ(ok(run(api::set_privacy(alice.app, UiAudience::ServerMembers, UiAudience::Nobody))),
            (UiPrivacy{UiAudience::ServerMembers, UiAudience::Nobody}));
  // Asks again, so the values are known to be stored and not merely echoed by set_privacy.
  EXPECT_EQ(ok(run(api::privacy(alice.app))),
            (UiPrivacy{UiAudience::ServerMembers, UiAudience::Nobody}));
  EXPECT_EQ(error_text(run(api::add_friend(bob.app, alice.id))),
            "server: this user isn't accepting friend requests from you");
  auto dm = run(session::e2e::send_thread_dm(bob.app->client(), alice.id, "hi"));
  ASSERT_FALSE(dm.ok());
  EXPECT_EQ(dm.error().text(), "server: this user doesn't accept messages from you");

  // A shared server lets the message through; requests stay closed.
  make_community(alice.app, {bob.app});
  auto sent = run(session::e2e::send_thread_dm(bob.app->client(), alice.id, "hi"));
  EXPECT_TRUE(sent.ok()) << sent.error().text();
  EXPECT_EQ(error_text(run(api::add_friend(bob.app, alice.id))),
            "server: this user isn't accepting friend requests from you");

  // Turns the settings round: messages are closed and requests open, which shows that the request
  // check doesn't look at the message audience.
  ok(run(api::set_privacy(alice.app, UiAudience::Nobody, UiAudience::Everyone)));
  ok(run(api::add_friend(bob.app, alice.id)));
  EXPECT_TRUE(wait_count<ui::FriendsChanged>(alice, 1));
}

}  // namespace
}  // namespace vel::api::test
