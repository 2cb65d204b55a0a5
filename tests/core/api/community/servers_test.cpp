// Servers as a whole: the server list as the server reports it, creating,
// renaming, leaving and deleting a server, and the per-server profile.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/api/community/community_fixture.hpp"

namespace vel::api::test {
namespace {

using session::UiChannelKind;
using Servers = CommunityApi;

// Both servers are scripted and the converted list is compared as one vector, so a lost field, two
// swapped flags of different value or a changed order fails the test.
TEST_F(Servers, TheListPassesEveryServerRoleAndChannelOnAsReported) {
  App alice = register_user("alice");
  ASSERT_TRUE(alice);

  wire::ServerSummary community;
  community.id = 5;
  community.name = "Guild";
  community.owner = 9;
  community.icon = "media:12";
  // Sets the highest and the lowest bit of a 64-bit mask: a 32-bit type would drop the first, a
  // double would round away the second.
  community.my_permissions = 0x8000000000000001ULL;
  community.roles = {{3, "Mods", 0xff0000, ~0ULL, 2, false}, {1, "@everyone", 0, 80, 0, true}};
  // The two channels differ in name, kind, topic text and nearly all flags, so a value taken from
  // a neighbouring entry shows. 4294967295 is the largest 32-bit unsigned value and would turn
  // into -1 in a signed 32-bit field.
  community.channels = {{7, "Text channels", wire::ChannelKind::Divider, true, false, "", false,
                         false, 0, false, false, false},
                        {8, "news", wire::ChannelKind::Text, false, true, "daily", true, true,
                         4294967295U, false, true, true}};
  community.public_ = true;
  community.description = "a place";
  community.my_timeout_until_ms = 1700000000000;
  // Everything not set here stays at its default. The expected entry spells that out: empty texts
  // and lists, permissions 0, and a timeout that is absent rather than 0.
  wire::ServerSummary group;
  group.id = 4;
  group.name = "Friends";
  group.owner = 2;
  group.group = true;
  server_.script<cm::MyServers>(devserver::Script::answer(sm::Servers{{community, group}}));

  const std::vector<UiServer> got = ok(run(servers(alice)));
  // Id 5 stays ahead of id 4, and role 3 ahead of role 1, so nothing is sorted by id on the way.
  const std::vector<UiServer> expected = {
      {5,
       "Guild",
       9,
       "media:12",
       0x8000000000000001ULL,
       {{3, "Mods", 0xff0000, ~0ULL, 2, false}, {1, "@everyone", 0, 80, 0, true}},
       {{7, "Text channels", UiChannelKind::Divider, true, false, "", false, false, 0, false, false,
         false},
        {8, "news", UiChannelKind::Text, false, true, "daily", true, true, 4294967295U, false, true,
         true}},
       true,
       "a place",
       1700000000000,
       false},
      {4, "Friends", 2, "", 0, {}, {}, false, "", std::nullopt, true}};
  EXPECT_EQ(got, expected);

  // The first script was used up by the first call. An empty answer must replace the earlier list,
  // so a result kept from that call would fail here.
  server_.script<cm::MyServers>(devserver::Script::answer(sm::Servers{}));
  EXPECT_TRUE(ok(run(servers(alice))).empty());
}

// Runs against the devserver's own answers, without scripts, so each change is checked twice: in
// the request that went out and in the list read back afterwards.
TEST_F(Servers, CreateRenameLeaveAndDelete) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);

  // The name goes out untouched, and the core makes nothing else for a new
  // server: one request.
  server_.clear_frames();
  const std::int64_t server = ok(run(create_server(alice, " Guild ")));
  EXPECT_EQ(kinds_from(alice->user_id()), (std::vector<std::string>{"CreateServer"}));
  EXPECT_EQ(requests<cm::CreateServer>(alice->user_id()).back().name, " Guild ");
  // Bob has to join before the later steps, which read the renamed server as a member and then
  // leave it.
  const auto code = request<sm::Invite>(alice, cm::CreateInvite{server, false, 0, 0}).code;
  request<sm::Joined>(bob, cm::JoinInvite{code});

  // The new server has only its default role.
  UiServer s = listed(alice, server);
  EXPECT_EQ(s.name, " Guild ");
  EXPECT_EQ(s.owner, alice->user_id());
  EXPECT_TRUE(s.channels.empty());
  ASSERT_EQ(s.roles.size(), 1U);
  EXPECT_TRUE(s.roles[0].is_default);
  EXPECT_FALSE(s.group);

  // An absent field stays absent; an empty icon is sent as empty text.
  ok(run(update_server(alice, server, "Hall", std::nullopt)));
  // An icon is set first so that the empty text in the next call has something to clear.
  ok(run(update_server(alice, server, std::nullopt, "media:3")));
  ok(run(update_server(alice, server, std::nullopt, "")));
  // With nothing to change the request is still sent; it is the fourth entry in the list below.
  ok(run(update_server(alice, server, std::nullopt, std::nullopt)));
  EXPECT_EQ(requests<cm::UpdateServer>(alice->user_id()),
            (std::vector<cm::UpdateServer>{{server, "Hall", std::nullopt},
                                           {server, std::nullopt, "media:3"},
                                           {server, std::nullopt, ""},
                                           {server, std::nullopt, std::nullopt}}));
  // s still holds the earlier answer, so the server is listed again. "Hall" must have survived the
  // three updates that carried no name.
  s = listed(alice, server);
  EXPECT_EQ(s.name, "Hall");
  EXPECT_EQ(s.icon, "");

  EXPECT_EQ(listed(bob, server).name, "Hall");
  ok(run(leave_server(bob, server)));
  EXPECT_TRUE(ok(run(servers(bob))).empty());
  // The refusal comes from the server and leaves alice's ownership in place, which the deletion
  // below depends on.
  EXPECT_EQ(error_text(run(leave_server(alice, server))),
            "server: the owner can't leave the server; delete it instead");

  ok(run(delete_server(alice, server)));
  EXPECT_TRUE(ok(run(servers(alice))).empty());
}

// Bob sets his profile and alice reads it through the member list, so the value has to pass
// through the server to another account.
TEST_F(Servers, TheServerProfileIsSentAsGivenAndShownToMembers) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  const std::int64_t server = guild(alice, {bob});

  const UiProfileOverride only_bio{std::nullopt, std::nullopt, "here for the music", std::nullopt};
  ok(run(set_server_profile(bob, server, only_bio)));
  std::vector<UiMember> seen = ok(run(members(alice, server)));
  // Stops the test before seen[1] is read from a shorter list.
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[1].user, bob->user_id());
  EXPECT_EQ(seen[1].profile.bio, "here for the music");

  // No override clears it; an override of four absent fields is still one.
  ok(run(set_server_profile(bob, server, std::nullopt)));
  // After either of the last two calls the bio reads as empty, so the member list can't tell them
  // apart; only the recorded requests can.
  ok(run(set_server_profile(bob, server, UiProfileOverride{})));
  const std::vector<cm::SetServerProfile> sent = requests<cm::SetServerProfile>(bob->user_id());
  EXPECT_EQ(sent, (std::vector<cm::SetServerProfile>{
                      {server, wire::ProfileOverride{std::nullopt, std::nullopt,
                                                     "here for the music", std::nullopt}},
                      {server, std::nullopt},
                      {server, wire::ProfileOverride{}}}));
  seen = ok(run(members(alice, server)));
  EXPECT_EQ(seen[1].profile.bio, "");
}

}  // namespace
}  // namespace vel::api::test
