// Roles, the members of a server and the members of a channel that is not
// open to everyone.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/api/community/community_fixture.hpp"

namespace vel::api::test {
namespace {

using session::UiChannelKind;
using session::UiStatus;
using Members = CommunityApi;

TEST_F(Members, RolesAreMadeChangedHeldAndRemoved) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  const std::int64_t server = guild(alice, {bob});

  // 8 | 4 is 12, so the update to 8 takes one bit away, and the check below can tell the new
  // permissions from the old.
  const std::int64_t mods = ok(run(create_role(alice, server, "Mods", 0xff0000, 8 | 4)));
  ok(run(update_role(alice, mods, "Moderators", 0x00ff00, 8)));
  UiServer s = listed(alice, server);
  ASSERT_EQ(s.roles.size(), 2U);
  // A new server already has one role of its own, hence two in all. The role is picked by id, so
  // the test does not rely on their order.
  const UiRole& role = s.roles[0].id == mods ? s.roles[0] : s.roles[1];
  EXPECT_EQ(role.name, "Moderators");
  EXPECT_EQ(role.color, 0x00ff00U);
  EXPECT_EQ(role.permissions, 8U);

  // Every bit of the signed argument reaches the server.
  static_cast<void>(run(create_role(alice, server, "All", 1, -1)));
  static_cast<void>(run(update_role(alice, mods, "Moderators", 1, -1)));
  // -1 has all 64 bits set, which read as unsigned is 18446744073709551615. Both results above are
  // dropped, since only what was sent is checked.
  EXPECT_EQ(requests<cm::CreateRole>().back().permissions, 18446744073709551615ULL);
  EXPECT_EQ(requests<cm::UpdateRole>().back().permissions, 18446744073709551615ULL);

  // The roles go out as given, repeats and order kept.
  const std::int64_t b = bob->user_id();
  ok(run(set_member_roles(alice, server, b, {mods, mods})));
  std::vector<UiMember> list = ok(run(members(alice, server)));
  ASSERT_EQ(list.size(), 2U);
  // The repeat went out on the wire, yet the member holds the role once: the server merges it, not
  // the core. Index 1 is Bob, as the owner comes first.
  EXPECT_EQ(list[1].roles, std::vector<std::int64_t>{mods});
  // The list replaces the roles held and does not add to them, so an empty one takes them all
  // away.
  ok(run(set_member_roles(alice, server, b, {})));
  EXPECT_EQ(requests<cm::SetMemberRoles>(),
            (std::vector<cm::SetMemberRoles>{{server, b, {mods, mods}}, {server, b, {}}}));
  EXPECT_TRUE(ok(run(members(alice, server)))[1].roles.empty());

  ok(run(delete_role(alice, mods)));
  s = listed(alice, server);
  for (const UiRole& r : s.roles)
    EXPECT_NE(r.id, mods);
  // A second deletion is still sent, and the server's own error comes back to the caller with the
  // "server: " prefix.
  EXPECT_EQ(error_text(run(delete_role(alice, mods))), "server: no such role");
}

TEST_F(Members, TheMemberListPassesEachMemberOnAsReported) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  const std::int64_t server = guild(alice, {bob});

  std::vector<UiMember> list = ok(run(members(alice, server)));
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0].user, alice->user_id());
  EXPECT_EQ(list[0].handle, "alice");
  EXPECT_TRUE(list[0].is_owner);
  EXPECT_EQ(list[1].user, bob->user_id());
  EXPECT_FALSE(list[1].is_owner);
  EXPECT_TRUE(list[1].roles.empty());

  // The reply's server is not compared with the one asked for.
  wire::MemberInfo away;
  away.user = 41;
  away.handle = "dana";
  away.profile.username = "Dana";
  away.profile.bio = "hi";
  away.roles = {3, 3, 1};
  away.status = wire::Status::DoNotDisturb;
  away.bot = true;
  // The second member starts as a copy and then differs in status, ownership, bot flag, roles and
  // timeout. Values mixed up between the two entries would therefore show.
  wire::MemberInfo timed = away;
  timed.user = 42;
  timed.roles.clear();
  timed.status = wire::Status::Offline;
  timed.is_owner = true;
  timed.bot = false;
  timed.timeout_until_ms = 1700000000000;
  server_.script<cm::ServerMembers>(
      devserver::Script::answer(sm::Members{server + 1, {away, timed}}));
  list = ok(run(members(alice, server)));
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0].user, 41);
  EXPECT_EQ(list[0].profile.username, "Dana");
  // The roles are neither sorted nor stripped of repeats: {3, 3, 1} arrives as it was sent.
  EXPECT_EQ(list[0].roles, (std::vector<std::int64_t>{3, 3, 1}));
  EXPECT_EQ(list[0].status, UiStatus::DoNotDisturb);
  EXPECT_TRUE(list[0].bot);
  // The first member was given no timeout, which must read as absent; the second shows that a set
  // one keeps its exact milliseconds.
  EXPECT_EQ(list[0].timeout_until_ms, std::nullopt);
  EXPECT_EQ(list[1].status, UiStatus::Offline);
  EXPECT_TRUE(list[1].is_owner);
  EXPECT_EQ(list[1].timeout_until_ms, 1700000000000);

  server_.script<cm::ServerMembers>(devserver::Script::answer(sm::Members{server, {}}));
  EXPECT_TRUE(ok(run(members(alice, server))).empty());
}

TEST_F(Members, AChannelOfItsOwnTakesMembersByHandleOrIdAndLetsThemGo) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  App carol = register_user("carol");
  ASSERT_TRUE(alice && bob && carol);
  const std::int64_t server = guild(alice, {bob, carol});
  // The false after the kind makes this channel one that is not open to everyone. Bob and Carol
  // are in the server but not in the channel until they are added below.
  const std::int64_t channel = ok(
      run(create_channel(alice, server, "staff", true, UiChannelKind::Text, false, false, false)));
  const std::int64_t a = alice->user_id();
  const std::int64_t b = bob->user_id();
  const std::int64_t c = carol->user_id();

  // The handle goes out as typed: the lookup, then the grant of the id found.
  server_.clear_frames();
  // The spaces, the @ and the capital letter reach the server untouched, and its lookup still
  // finds Bob. The core does no trimming of its own.
  ok(run(add_member(alice, channel, " @Bob ")));
  EXPECT_EQ(kinds_from(a), (std::vector<std::string>{"FindUser", "Grant"}));
  EXPECT_EQ(requests<cm::FindUser>()[0].handle, " @Bob ");
  EXPECT_EQ(requests<cm::Grant>(), (std::vector<cm::Grant>{{channel, b}}));
  ok(run(add_member_id(alice, channel, c)));
  EXPECT_EQ(ok(run(channel_settings(alice, channel))).members,
            (std::vector<std::int64_t>{a, b, c}));

  // A handle of nobody fails with the lookup's error and grants nothing.
  server_.clear_frames();
  EXPECT_EQ(error_text(run(add_member(alice, channel, "nobody"))), "server: no such user");
  // The frames were cleared just before, so a lone FindUser proves that the failed lookup stopped
  // the call before any Grant.
  EXPECT_EQ(kinds_from(a), (std::vector<std::string>{"FindUser"}));

  ok(run(remove_member(alice, channel, b)));
  // The comparison is exact, so it has to come before the second removal below, which the server
  // also answers.
  EXPECT_EQ(requests<cm::Revoke>(), (std::vector<cm::Revoke>{{channel, b}}));
  EXPECT_EQ(ok(run(channel_settings(alice, channel))).members, (std::vector<std::int64_t>{a, c}));
  // Removing someone who is already out is an error, not a silent success.
  EXPECT_EQ(error_text(run(remove_member(alice, channel, b))),
            "server: that user isn't in this channel");
}

}  // namespace
}  // namespace vel::api::test
