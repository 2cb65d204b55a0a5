// What each message call answers when the server replies with the wrong kind
// of message (or refuses): one table, against scripted replies.
#include <functional>
#include <string>
#include <vector>

#include "tests/core/api/messages/messages_fixture.hpp"

namespace vel::api::test {
namespace {

using devserver::Script;
using WrongReplies = MessagesTest;

TEST_F(WrongReplies, EachCallNamesTheReplyItDidNotExpect) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  const Room r = room(alice, {bob});
  ok(run(send_channel(alice, r.channel, "hello")));
  const std::int64_t message = ok(run(history(alice, r.channel, std::nullopt, 1))).front().id;
  // A message bob has not fetched yet, so his catch-up asks for a page.
  ok(run(send_dm(alice, bob->user_id(), "hi")));

  struct Case {
    const char* call;
    const char* request;
    Script reply;
    std::function<std::string()> make;
    std::string expected;
  };
  const std::string not_ok = "unexpected reply: FriendsChanged";
  const std::string not_data = "unexpected reply: Ok";
  const std::vector<Case> cases = {
      {"send_channel", "SendChannel", Script::answer(sm::FriendsChanged{}),
       [&] { return error_text(run(send_channel(alice, r.channel, "x"))); }, not_ok},
      {"history", "History", Script::answer(sm::Ok{}),
       [&] { return error_text(run(history(bob, r.channel, std::nullopt, 50))); }, not_data},
      {"history", "History", Script::error("slow down"),
       [&] { return error_text(run(history(bob, r.channel, std::nullopt, 50))); },
       "server: slow down"},
      {"pins", "Pins", Script::answer(sm::Ok{}),
       [&] { return error_text(run(pins(bob, r.channel))); }, not_data},
      {"pin", "Pin", Script::answer(sm::FriendsChanged{}),
       [&] { return error_text(run(pin(alice, r.channel, message, true))); }, not_ok},
      {"delete_message", "DeleteMessage", Script::answer(sm::FriendsChanged{}),
       [&] { return error_text(run(delete_message(alice, r.channel, message))); }, not_ok},
      {"typing", "Typing", Script::answer(sm::FriendsChanged{}),
       [&] { return error_text(run(typing(alice, r.channel, std::nullopt))); }, not_ok},
      {"send_dm", "SendDmV2", Script::answer(sm::Ok{}),
       [&] { return error_text(run(send_dm(alice, bob->user_id(), "x"))); }, not_data},
      {"sync_dms", "DmThreads", Script::answer(sm::Ok{}),
       [&] { return error_text(run(sync_dms(bob))); }, not_data},
      {"sync_dms", "DmHistory", Script::answer(sm::Ok{}),
       [&] { return error_text(run(sync_dms(bob))); }, not_data},
      // clear_dm never fails: it clears what the device holds instead.
      {"clear_dm", "DmThreads", Script::answer(sm::Ok{}),
       [&] { return error_text(run(clear_dm(bob, alice->user_id()))); }, "(success)"},
  };
  for (const Case& c : cases) {
    server_.script(c.request, c.reply);
    EXPECT_EQ(c.make(), c.expected) << c.call << " answered by a scripted " << c.request;
    server_.clear_scripts();
  }

  // The failed history cached nothing, and the failed deletion kept the message.
  EXPECT_TRUE(bob->cached_messages(r.channel).empty());
  EXPECT_EQ(alice->cached_messages(r.channel).size(), 1u);
}

}  // namespace
}  // namespace vel::api::test
