// Moments and group conversations.
#include <algorithm>

#include "tests/core/api/social/social_fixture.hpp"

namespace vel::api::test {
namespace {

// Checks moments and group conversations from both sides: one person acts, and another person's
// event sink or own calls show the result. Where the other side learns of something by an event,
// the test waits for that event, since it arrives on a different connection from the call that
// caused it.
class MomentsAndGroups : public SocialApi {};

TEST_F(MomentsAndGroups, AMomentPostedInTheOwnChannelIsListedForAFriend) {
  const Person alice = person("alice");
  const Person bob = person("bob");
  befriend(alice, bob);

  const std::int64_t channel = ok(run(api::my_moments_channel(alice.app)));
  // Asking again gives the same channel and does not make a second one.
  EXPECT_EQ(ok(run(api::my_moments_channel(alice.app))), channel);
  EXPECT_TRUE(ok(run(api::moments(bob.app))).empty());

  // A moment is an ordinary message of that channel.
  ok(run(session::e2e::rotate_key(alice.app->client(), channel)));
  ok(run(session::e2e::send_channel(alice.app->client(), channel, "a picture")));
  const auto posted = bob.sink->wait_for<ui::ChannelMessage>(
      [&](const ui::ChannelMessage& e) { return e.message.channel == channel; });
  ASSERT_TRUE(posted);

  // The time is taken from the event bob received, because the test cannot know it beforehand.
  EXPECT_EQ(ok(run(api::moments(bob.app))),
            (std::vector<UiMoments>{{alice.id, "alice", channel, posted->message.sent_at_ms, 1}}));
}

TEST_F(MomentsAndGroups, AGroupIsMadeWithItsMembersAndGainsOneMore) {
  const Person alice = person("alice");
  const Person bob = person("bob");
  const Person carol = person("carol");

  const std::int64_t group = ok(run(api::create_group(alice.app, "Trip", {bob.id})));
  EXPECT_TRUE(bob.sink->wait_for<ui::ServerChanged>(
      [&](const ui::ServerChanged& e) { return e.server == group; }));
  // The creator is not added to the list by the core.
  EXPECT_EQ(requests<cm::CreateGroup>(alice.id),
            (std::vector<cm::CreateGroup>{{"Trip", {bob.id}}}));

  // Bob is a member but did not create the group, and may still add carol.
  ok(run(api::add_to_group(bob.app, group, carol.id)));
  EXPECT_TRUE(carol.sink->wait_for<ui::ServerChanged>(
      [&](const ui::ServerChanged& e) { return e.server == group; }));
  const auto servers = request<sm::Servers>(carol.app, cm::MyServers{}).servers;
  const auto it = std::find_if(servers.begin(), servers.end(),
                               [&](const wire::ServerSummary& s) { return s.id == group; });
  // Must stop the test when the group is missing, since the iterator is dereferenced next.
  ASSERT_NE(it, servers.end());
  EXPECT_TRUE(it->group);
  EXPECT_EQ(it->name, "Trip");

  // A group may start with nobody else in it.
  EXPECT_NE(ok(run(api::create_group(alice.app, "Notes", {}))), group);
  // An id well beyond the groups made here, so the server knows no such group.
  EXPECT_EQ(error_text(run(api::add_to_group(alice.app, group + 1000, carol.id))),
            "server: no such server");
}

}  // namespace
}  // namespace vel::api::test
