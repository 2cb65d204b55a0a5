// What each community call answers when the server replies with the wrong
// kind of message or refuses: one table, against scripted replies.
#include <functional>
#include <string>
#include <vector>

#include "tests/core/api/community/community_fixture.hpp"

namespace vel::api::test {
namespace {

using devserver::Script;
using session::UiChannelKind;
using WrongReplies = CommunityApi;

// Each row scripts one reply, makes one call as alice, and checks both the error text and the
// exact requests sent, so a call that carries on after a wrong reply fails as well.
TEST_F(WrongReplies, EachCallNamesTheReplyItDidNotExpect) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  // The server, channel and role are made once, before any script is set, because the rows need
  // ids that exist.
  const std::int64_t server = guild(alice, {bob});
  const std::int64_t channel = ok(
      run(create_channel(alice, server, "staff", true, UiChannelKind::Text, false, false, false)));
  const std::int64_t role = ok(run(create_role(alice, server, "Mods", 0, 8)));
  const std::int64_t b = bob->user_id();

  // The scripted kind need not be the first one sent: in the ChannelInfo row for create_channel,
  // CreateChannel goes out first and gets its normal answer.
  struct Case {
    const char* request;
    Script reply;
    // Deferred, since the call may run only after the loop has installed this row's script.
    std::function<std::string()> call;
    std::string expected;
    // The kinds of request alice sends, in order.
    std::vector<std::string> sent;
  };
  // Ok is a wrong reply only for calls that expect data. Calls that are satisfied by Ok get
  // FriendsChanged instead.
  const Script ok_reply = Script::answer(sm::Ok{});
  const Script not_ok = Script::answer(sm::FriendsChanged{});
  // The wording differs between calls and the table pins it: servers and members give no kind, the
  // override list, role creation and user lookup give it without a colon, and the others put a
  // colon before it.
  const std::string form_a = "unexpected reply";
  const std::string form_b = "unexpected reply Ok";
  const std::string form_c = "unexpected reply: Ok";
  const std::string not_ok_c = "unexpected reply: FriendsChanged";
  // Generic because the calls return results of different types, which all have to become plain
  // text for one table.
  const auto text = [](auto result) {
    return error_text(result);
  };
  // The lambdas capture the ids and apps by reference, so the table must not outlive this test
  // body. A scripted reply takes the place of the server's own handling: LeaveServer yields the
  // unexpected kind here, not the refusal an owner would otherwise get.
  const std::vector<Case> cases = {
      {"MyServers", ok_reply, [&] { return text(run(servers(alice))); }, form_a, {"MyServers"}},
      {"CreateServer",
       ok_reply,
       [&] { return text(run(create_server(alice, "x"))); },
       form_c,
       {"CreateServer"}},
      {"UpdateServer",
       not_ok,
       [&] { return text(run(update_server(alice, server, "x", std::nullopt))); },
       not_ok_c,
       {"UpdateServer"}},
      {"DeleteServer",
       not_ok,
       [&] { return text(run(delete_server(alice, server))); },
       not_ok_c,
       {"DeleteServer"}},
      {"LeaveServer",
       not_ok,
       [&] { return text(run(leave_server(alice, server))); },
       not_ok_c,
       {"LeaveServer"}},
      {"SetServerProfile",
       not_ok,
       [&] { return text(run(set_server_profile(alice, server, std::nullopt))); },
       not_ok_c,
       {"SetServerProfile"}},
      // No rotation is tried after a wrong reply to the creation.
      {"CreateChannel",
       ok_reply,
       [&] {
         // Same arguments as in the ChannelInfo row further down, where the creation succeeds and
         // a second request follows. Here the list must end at CreateChannel.
         return text(run(
             create_channel(alice, server, "x", true, UiChannelKind::Text, true, false, false)));
       },
       form_c,
       {"CreateChannel"}},
      {"CreateChannel",
       ok_reply,
       [&] { return text(run(create_voice_channel(alice, server, "x"))); },
       form_c,
       {"CreateChannel"}},
      {"ChannelInfo",
       ok_reply,
       [&] {
         // CreateChannel is not scripted in this row, so the server has to exist still, although
         // an earlier row called delete_server on it.
         return text(run(
             create_channel(alice, server, "x", true, UiChannelKind::Text, true, false, false)));
       },
       form_c,
       {"CreateChannel", "ChannelInfo"}},
      {"UpdateChannel",
       not_ok,
       [&] { return text(run(update_channel(alice, channel, "x", std::nullopt))); },
       not_ok_c,
       {"UpdateChannel"}},
      {"DeleteChannel",
       not_ok,
       [&] { return text(run(delete_channel(alice, channel))); },
       not_ok_c,
       {"DeleteChannel"}},
      {"ReorderChannels",
       not_ok,
       [&] { return text(run(reorder_channels(alice, server, {}))); },
       not_ok_c,
       {"ReorderChannels"}},
      {"SetHistoryVisible",
       not_ok,
       [&] { return text(run(set_history_visible(alice, channel, true))); },
       not_ok_c,
       {"SetHistoryVisible"}},
      {"SetSlowMode",
       not_ok,
       [&] { return text(run(set_slow_mode(alice, channel, 5))); },
       not_ok_c,
       {"SetSlowMode"}},
      {"ChannelInfo",
       ok_reply,
       [&] { return text(run(channel_settings(alice, channel))); },
       form_c,
       {"ChannelInfo"}},
      {"ChannelOverrides",
       ok_reply,
       [&] { return text(run(channel_overrides(alice, channel))); },
       form_b,
       {"ChannelOverrides"}},
      {"SetChannelOverride",
       not_ok,
       [&] { return text(run(set_channel_override(alice, channel, role, 0, 0))); },
       not_ok_c,
       {"SetChannelOverride"}},
      {"CreateRole",
       ok_reply,
       [&] { return text(run(create_role(alice, server, "x", 0, 0))); },
       form_b,
       {"CreateRole"}},
      {"UpdateRole",
       not_ok,
       [&] { return text(run(update_role(alice, role, "x", 0, 0))); },
       not_ok_c,
       {"UpdateRole"}},
      {"DeleteRole",
       not_ok,
       [&] { return text(run(delete_role(alice, role))); },
       not_ok_c,
       {"DeleteRole"}},
      {"SetMemberRoles",
       not_ok,
       [&] { return text(run(set_member_roles(alice, server, b, {}))); },
       not_ok_c,
       {"SetMemberRoles"}},
      {"ServerMembers",
       ok_reply,
       [&] { return text(run(members(alice, server))); },
       form_a,
       {"ServerMembers"}},
      // The lookup's own form, and no grant after it fails.
      {"FindUser",
       ok_reply,
       [&] { return text(run(add_member(alice, channel, "bob"))); },
       form_b,
       {"FindUser"}},
      {"FindUser",
       Script::error("try later"),
       [&] { return text(run(add_member(alice, channel, "bob"))); },
       "server: try later",
       {"FindUser"}},
      {"Grant",
       not_ok,
       [&] { return text(run(add_member(alice, channel, "bob"))); },
       not_ok_c,
       {"FindUser", "Grant"}},
      {"Grant",
       not_ok,
       [&] { return text(run(add_member_id(alice, channel, b))); },
       not_ok_c,
       {"Grant"}},
      {"Revoke",
       not_ok,
       [&] { return text(run(remove_member(alice, channel, b))); },
       not_ok_c,
       {"Revoke"}},
  };
  // The rows share one server and one session, so each pass has to begin with no recorded requests
  // and end with no scripts.
  for (const Case& c : cases) {
    // Drops the requests of the setup or the previous row, which would otherwise be counted in
    // this row's list.
    server_.clear_frames();
    server_.script(c.request, c.reply);
    // The call runs inside this check, so it has to come before the one that reads the sent kinds.
    // front() needs at least one entry in sent, which every row has.
    EXPECT_EQ(c.call(), c.expected) << "scripted " << c.request << ", sent " << c.sent.front();
    EXPECT_EQ(kinds_from(alice->user_id()), c.sent) << "scripted " << c.request;
    // A script that its row did not use up would answer a later request of the same kind, for
    // example in the next of the consecutive FindUser rows.
    server_.clear_scripts();
  }
}

}  // namespace
}  // namespace vel::api::test
