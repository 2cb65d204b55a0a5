// Channels, channel keys, messages and direct messages.

#include <string>

#include "tests/devserver/fixture.hpp"

namespace vel::devserver::testing {
namespace {

using Channels = DevserverTest;

TEST_F(Channels, MembersShareKeysAndReceiveMessagesAndNonMembersAreRefused) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  const Community c = make_community(alice);

  const std::string not_member = "you are not a member of this channel";
  EXPECT_EQ(bob.ws->request_error(cm::SendChannel{sealed(c.channel, 1, bob.id, "x"), false}),
            not_member);
  EXPECT_EQ(bob.ws->request_error(cm::History{c.channel, std::nullopt, 10}), not_member);
  EXPECT_EQ(bob.ws->request_error(cm::ChannelInfo{c.channel}), not_member);
  EXPECT_EQ(bob.ws->request_error(cm::FetchChannelKeys{c.channel}), not_member);

  join(bob, c, alice);
  // The member who holds the key is asked to share it with the newcomer.
  const auto needed = alice.ws->push_of<sm::KeysNeeded>();
  ASSERT_TRUE(needed);
  EXPECT_EQ(needed->channel, c.channel);
  EXPECT_EQ(needed->needed, (std::vector<std::pair<std::int64_t, std::int32_t>>{{bob.id, 1}}));
  const auto changed = alice.ws->push_of<sm::ServerChanged>();
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->server, c.server);

  alice.ws->request_as<sm::Ok>(
      cm::UploadChannelKeys{c.channel, {wrapped(c.channel, 1, bob.id, alice.id)}});
  const auto available = bob.ws->push_of<sm::KeysAvailable>();
  ASSERT_TRUE(available);
  EXPECT_EQ(available->channel, c.channel);
  const auto keys = bob.ws->request_as<sm::ChannelKeys>(cm::FetchChannelKeys{c.channel});
  ASSERT_EQ(keys.keys.size(), 1u);
  EXPECT_EQ(keys.keys[0].first, wrapped(c.channel, 1, bob.id, alice.id));
  EXPECT_EQ(keys.keys[0].second, identity("alice"));

  const auto info = bob.ws->request_as<sm::ChannelInfo>(cm::ChannelInfo{c.channel});
  EXPECT_EQ(info.server, c.server);
  EXPECT_EQ(info.name, "general");
  EXPECT_EQ(info.epoch, 1);
  EXPECT_FALSE(info.rotation_pending);
  EXPECT_EQ(info.members, (std::vector<wire::Member>{{alice.id, identity("alice"), 1},
                                                     {bob.id, identity("bob"), 1}}));

  // The message reaches every member, its sender too, exactly as sent.
  const wire::ChannelCiphertext hello = sealed(c.channel, 1, alice.id, "hello");
  alice.ws->request_as<sm::Ok>(cm::SendChannel{hello, false});
  for (User* u : {&bob, &alice}) {
    const auto got = u->ws->push_of<sm::ChannelMessage>();
    ASSERT_TRUE(got) << u->handle;
    EXPECT_EQ(got->message.msg, hello);
    EXPECT_GT(got->message.id, 0);
  }

  EXPECT_EQ(bob.ws->request_error(cm::SendChannel{sealed(c.channel, 1, alice.id, "forged"), false}),
            "the sender of a message must be you");
  EXPECT_EQ(alice.ws->request_error(cm::SendChannel{sealed(c.channel, 2, alice.id, "x"), false}),
            "that message is sealed with an unknown key epoch");
  EXPECT_EQ(alice.ws->request_error(
                cm::SendChannel{{c.channel, 1, alice.id, {}, bytes_of("x"), "webhook"}, false}),
            "only webhooks can post that kind of message");
  EXPECT_EQ(alice.ws->request_error(
                cm::UploadChannelKeys{c.channel, {wrapped(c.channel, 1, bob.id, bob.id)}}),
            "wrapped keys must be wrapped by you");

  bob.ws->request_as<sm::Ok>(cm::Typing{c.channel, std::nullopt});
  const auto typing = alice.ws->push_of<sm::Typing>();
  ASSERT_TRUE(typing);
  EXPECT_EQ(typing->user, bob.id);
  EXPECT_EQ(typing->channel, c.channel);
}

// A server that keeps no frames (the program's own) answers a channel
// message from views over the bytes it received rather than from the whole
// request: the same checks, the same push, the same stored message.
class UnrecordedChannels : public DevserverTest {
 protected:
  UnrecordedChannels() : DevserverTest(unrecorded()) {}
  static ServerOptions unrecorded() {
    ServerOptions options;
    options.record_frames = false;
    return options;
  }
};

TEST_F(UnrecordedChannels, MessagesReadAsViewsAreCheckedStoredAndPushedAsSent) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  const Community c = make_community(alice);
  EXPECT_EQ(bob.ws->request_error(cm::SendChannel{sealed(c.channel, 1, bob.id, "x"), false}),
            "you are not a member of this channel");
  join(bob, c, alice);

  const wire::ChannelCiphertext hello = sealed(c.channel, 1, alice.id, "hello");
  alice.ws->request_as<sm::Ok>(cm::SendChannel{hello, false});
  for (User* u : {&bob, &alice}) {
    const auto got = u->ws->push_of<sm::ChannelMessage>();
    ASSERT_TRUE(got) << u->handle;
    EXPECT_EQ(got->message.msg, hello);
  }
  const auto history = bob.ws->request_as<sm::History>(cm::History{c.channel, std::nullopt, 10});
  ASSERT_EQ(history.messages.size(), 1u);
  EXPECT_EQ(history.messages[0].msg, hello);

  const struct {
    User* from;
    wire::ChannelCiphertext msg;
    std::string error;
  } refused[] = {
      {&bob, sealed(c.channel, 1, alice.id, "forged"), "the sender of a message must be you"},
      {&alice, sealed(c.channel, 2, alice.id, "x"),
       "that message is sealed with an unknown key epoch"},
      {&alice,
       {c.channel, 1, alice.id, {}, bytes_of("x"), "webhook"},
       "only webhooks can post that kind of message"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.error);
    EXPECT_EQ(r.from->ws->request_error(cm::SendChannel{r.msg, false}), r.error);
  }
  EXPECT_EQ(
      bob.ws->request_as<sm::History>(cm::History{c.channel, std::nullopt, 10}).messages.size(),
      1u);
}

TEST_F(Channels, PermissionsDecideWhoManagesChannelsAndMessages) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  const Community c = make_community(alice);
  join(bob, c, alice);

  const auto servers = bob.ws->request_as<sm::Servers>(cm::MyServers{});
  ASSERT_EQ(servers.servers.size(), 1u);
  EXPECT_EQ(servers.servers[0].owner, alice.id);
  EXPECT_EQ(servers.servers[0].my_permissions, 64u | 16u);
  ASSERT_EQ(servers.servers[0].channels.size(), 1u);
  EXPECT_TRUE(servers.servers[0].channels[0].can_send);
  EXPECT_FALSE(servers.servers[0].channels[0].can_manage);
  EXPECT_EQ(alice.ws->request_as<sm::Servers>(cm::MyServers{}).servers[0].my_permissions, 4095u);

  EXPECT_EQ(bob.ws->request_error(cm::CreateChannel{c.server, "mine", true, wire::ChannelKind::Text,
                                                    true, false, false, false}),
            "you don't have permission to manage channels");
  alice.ws->request_as<sm::Ok>(cm::SendChannel{sealed(c.channel, 1, alice.id, "by alice"), false});
  const auto alices = bob.ws->push_of<sm::ChannelMessage>();
  ASSERT_TRUE(alices);
  EXPECT_EQ(bob.ws->request_error(cm::Pin{c.channel, alices->message.id, true}),
            "you don't have permission to pin messages");
  EXPECT_EQ(bob.ws->request_error(cm::DeleteMessage{alices->message.id}),
            "you can only delete your own messages");

  alice.ws->request_as<sm::Ok>(cm::Pin{c.channel, alices->message.id, true});
  ASSERT_TRUE(bob.ws->push_of<sm::PinsChanged>());
  const auto pins = bob.ws->request_as<sm::Pins>(cm::Pins{c.channel});
  ASSERT_EQ(pins.messages.size(), 1u);
  EXPECT_EQ(pins.messages[0].id, alices->message.id);

  alice.ws->request_as<sm::Ok>(cm::DeleteMessage{alices->message.id});
  const auto deleted = bob.ws->push_of<sm::MessageDeleted>();
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->id, alices->message.id);
  EXPECT_TRUE(bob.ws->request_as<sm::Pins>(cm::Pins{c.channel}).messages.empty());
  EXPECT_TRUE(
      bob.ws->request_as<sm::History>(cm::History{c.channel, std::nullopt, 10}).messages.empty());
}

TEST_F(Channels, HistoryPagesBackwardsWithBeforeAndLimit) {
  User alice = sign_up("alice");
  const Community c = make_community(alice);
  // Sent back to back, answered in order.
  std::vector<std::uint32_t> requests;
  for (int i = 0; i < 105; ++i) {
    requests.push_back(
        alice.ws->send(cm::SendChannel{sealed(c.channel, 1, alice.id, std::to_string(i)), false}));
  }
  for (const std::uint32_t id : requests)
    ASSERT_TRUE(alice.ws->wait_reply(id));

  auto page = [&](std::optional<std::int64_t> before, std::uint32_t limit) {
    std::vector<std::string> texts;
    std::vector<std::int64_t> ids;
    for (const auto& m :
         alice.ws->request_as<sm::History>(cm::History{c.channel, before, limit}).messages) {
      texts.emplace_back(m.msg.ciphertext.begin(), m.msg.ciphertext.end());
      ids.push_back(m.id);
    }
    return std::make_pair(texts, ids);
  };
  const auto [newest, newest_ids] = page(std::nullopt, 3);
  EXPECT_EQ(newest, (std::vector<std::string>{"102", "103", "104"}));
  const auto [older, older_ids] = page(newest_ids.front(), 2);
  EXPECT_EQ(older, (std::vector<std::string>{"100", "101"}));
  const auto [oldest, oldest_ids] = page(newest_ids.front() - 104, 5);
  EXPECT_TRUE(oldest.empty());
  EXPECT_EQ(page(std::nullopt, 0).first.size(), 0u);
  const auto [capped, capped_ids] = page(std::nullopt, 1000);
  ASSERT_EQ(capped.size(), 100u);
  EXPECT_EQ(capped.front(), "5");
  EXPECT_EQ(capped.back(), "104");
}

TEST_F(Channels, ANewcomerToHiddenHistoryReadsFromTheNextEpochAfterARotation) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  const Community c = make_community(alice, /*history_visible=*/false);
  alice.ws->request_as<sm::Ok>(
      cm::SendChannel{sealed(c.channel, 1, alice.id, "before bob"), false});
  join(bob, c, alice);
  for (User* u : {&alice, &bob}) {
    const auto due = u->ws->push_of<sm::RotationRequired>();
    ASSERT_TRUE(due) << u->handle;
    EXPECT_EQ(due->channel, c.channel);
  }
  auto info = alice.ws->request_as<sm::ChannelInfo>(cm::ChannelInfo{c.channel});
  EXPECT_TRUE(info.rotation_pending);
  EXPECT_EQ(info.members.back().visible_from, 2);
  EXPECT_EQ(alice.ws->request_error(
                cm::UploadChannelKeys{c.channel, {wrapped(c.channel, 1, bob.id, alice.id)}}),
            "a wrapped key is for an epoch its recipient may not read");

  alice.ws->request_as<sm::Ok>(cm::UploadChannelKeys{
      c.channel,
      {wrapped(c.channel, 2, alice.id, alice.id), wrapped(c.channel, 2, bob.id, alice.id)}});
  info = bob.ws->request_as<sm::ChannelInfo>(cm::ChannelInfo{c.channel});
  EXPECT_EQ(info.epoch, 2);
  EXPECT_FALSE(info.rotation_pending);
  // A second rotation to the same epoch lost the race.
  EXPECT_EQ(bob.ws->request_error(cm::UploadChannelKeys{
                c.channel,
                {wrapped(c.channel, 2, bob.id, bob.id), wrapped(c.channel, 2, alice.id, bob.id)}}),
            "that key epoch already exists");
  EXPECT_TRUE(
      bob.ws->request_as<sm::History>(cm::History{c.channel, std::nullopt, 10}).messages.empty());
  EXPECT_EQ(
      alice.ws->request_as<sm::History>(cm::History{c.channel, std::nullopt, 10}).messages.size(),
      1u);
}

// -------------------------------------------------------- direct messages

using DirectMessages = DevserverTest;

TEST_F(DirectMessages, ThreadKeysAndMessagesReachBothSides) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  const auto opened = alice.ws->request_as<sm::DmThread>(cm::DmOpen{bob.id});
  EXPECT_EQ(opened.peer, bob.id);
  EXPECT_EQ(opened.peer_identity, identity("bob"));
  EXPECT_FALSE(opened.epoch);
  EXPECT_TRUE(opened.keys.empty());
  EXPECT_FALSE(opened.peer_has_key);
  const std::int64_t thread = opened.thread;
  EXPECT_EQ(
      alice.ws->request_error(cm::SendDmV2{thread, sealed(-thread, 1, alice.id, "early"), false}),
      "that message is sealed with an unknown key epoch");

  alice.ws->request_as<sm::Ok>(cm::DmUploadKeys{
      thread, {wrapped(-thread, 1, alice.id, alice.id), wrapped(-thread, 1, bob.id, alice.id)}});
  // A stale upload for the same epoch lost a race.
  EXPECT_EQ(bob.ws->request_error(cm::DmUploadKeys{thread, {wrapped(-thread, 1, bob.id, bob.id)}}),
            "this conversation's key has moved on; open it again");

  const wire::ChannelCiphertext hi = sealed(-thread, 1, alice.id, "hi bob");
  const auto sent = alice.ws->request_as<sm::DmSent>(cm::SendDmV2{thread, hi, false});
  for (User* u : {&bob, &alice}) {
    const auto got = u->ws->push_of<sm::DmMessage>();
    ASSERT_TRUE(got) << u->handle;
    EXPECT_EQ(got->message.id, sent.id);
    EXPECT_EQ(got->message.sent_at_ms, sent.sent_at_ms);
    EXPECT_EQ(got->message.thread, thread);
    EXPECT_EQ(std::minmax(got->message.a, got->message.b), std::minmax(alice.id, bob.id));
    EXPECT_EQ(got->message.msg, hi);
  }

  const auto seen = bob.ws->request_as<sm::DmThread>(cm::DmOpen{alice.id});
  EXPECT_EQ(seen.thread, thread);
  EXPECT_EQ(seen.epoch, 1);
  EXPECT_EQ(seen.keys, (std::vector<wire::WrappedKey>{wrapped(-thread, 1, bob.id, alice.id)}));
  EXPECT_TRUE(seen.peer_has_key);

  const auto threads = bob.ws->request_as<sm::DmThreads>(cm::DmThreads{});
  EXPECT_EQ(threads.threads,
            (std::vector<wire::DmThreadSummary>{{thread, alice.id, sent.id, sent.sent_at_ms}}));
  const auto page = bob.ws->request_as<sm::DmHistory>(cm::DmHistory{thread, std::nullopt, 0, 100});
  ASSERT_EQ(page.messages.size(), 1u);
  EXPECT_EQ(page.messages[0].msg, hi);
  EXPECT_TRUE(bob.ws->request_as<sm::DmHistory>(cm::DmHistory{thread, std::nullopt, sent.id, 100})
                  .messages.empty());

  User carol = sign_up("carol");
  EXPECT_EQ(carol.ws->request_error(cm::DmHistory{thread, std::nullopt, std::nullopt, 10}),
            "no such conversation");
  EXPECT_EQ(carol.ws->request_error(cm::SendDmV2{thread, sealed(-thread, 1, carol.id, "x"), false}),
            "no such conversation");
  EXPECT_EQ(bob.ws->request_error(cm::SendDmV2{thread, sealed(-thread, 1, alice.id, "x"), false}),
            "the sender of a message must be you");
}

TEST_F(DirectMessages, PairwiseMessagesWaitForTheirAcknowledgement) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  const wire::OlmCiphertext ct{0, bytes_of("olm body")};
  alice.ws->request_as<sm::Ok>(cm::SendDm{bob.id, ct, false});
  const auto live = bob.ws->push_of<sm::Dm>();
  ASSERT_TRUE(live);
  EXPECT_EQ(live->from, alice.id);
  EXPECT_EQ(live->from_identity, identity("alice"));
  EXPECT_EQ(live->ct, ct);

  // Not acknowledged: handed over again at the next sign-in.
  auto second = log_in(bob);
  const auto again = second->push_of<sm::Dm>();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, live->id);
  second->request_as<sm::Ok>(cm::AckDm{live->id});

  // Pushes of a sign-in come right after its reply, so once a later reply is
  // in, nothing more is on the way.
  auto third = log_in(bob);
  third->request_as<sm::DmThreads>(cm::DmThreads{});
  EXPECT_EQ(third->pending_pushes(), 0u);
  EXPECT_EQ(alice.ws->request_error(cm::SendDm{alice.id, ct, false}), "you can't message yourself");
}

}  // namespace
}  // namespace vel::devserver::testing

namespace vel::devserver::testing {
namespace {

// Every page of History, DmHistory and AuditLog seeks its (owner, id) index
// to the page's upper bound, also when the page starts at the newest row: a
// bound the index cannot use would make each page walk every row above it,
// so the oldest pages of a long channel would cost the most.
TEST(StorePaging, EveryPageSeeksItsIndexToTheBound) {
  Store store(":memory:");
  const ThreadRow thread{1, 1, 2, std::nullopt};
  for (const std::optional<std::int64_t> before : {std::optional<std::int64_t>{}, {500}}) {
    store.messages().history(1, before, 10, 0);
    store.messages().thread_history(thread, before, std::nullopt, 10);
    store.messages().thread_history(thread, before, 7, 10);
    store.community().audit_page(1, before, 10);
    store.admin().accounts("", before.value_or(0), 10);
  }
  const struct {
    const char* query;  // a piece of the statement's text
    const char* step;   // the search its plan must hold
  } cases[] = {
      {"FROM messages WHERE channel", "USING INDEX messages_by_channel (channel=? AND id<?)"},
      {"FROM dm_messages WHERE thread = ?1 AND id <",
       "USING INDEX dm_messages_by_thread (thread=? AND id<?)"},
      {"FROM dm_messages WHERE thread = ?1 AND id >",
       "USING INDEX dm_messages_by_thread (thread=? AND id>? AND id<?)"},
      {"FROM audit_log a", "USING INDEX audit_by_server (server=? AND id<?)"},
      {"FROM users u LEFT JOIN profiles", "USING INTEGER PRIMARY KEY (rowid>?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::size_t found = 0;
    for (const std::string& text : store.db().statements()) {
      if (text.find(c.query) == std::string::npos)
        continue;
      ++found;
      const std::string plan = store.db().query_plan(text);
      EXPECT_NE(plan.find(c.step), std::string::npos) << text << "\n" << plan;
    }
    EXPECT_EQ(found, 1u);
  }
}

}  // namespace
}  // namespace vel::devserver::testing

namespace vel::devserver::testing {
namespace {

// The site administration's account list pages after the last id it was
// given: each account comes exactly once across the pages, also when
// accounts are made between two pages, and the search still narrows it.
TEST(StorePaging, AccountPagesFollowTheLastIdShown) {
  Store store(":memory:");
  for (const char* handle : {"ann", "ben", "cat", "dan", "eve"})
    store.accounts().create_user(handle, wire::PublicIdentity{}, std::nullopt);
  const auto handles = [](const std::vector<AccountRow>& rows) {
    std::vector<std::string> out;
    for (const AccountRow& r : rows)
      out.push_back(r.handle);
    return out;
  };
  const std::vector<AccountRow> first = store.admin().accounts("", 0, 2);
  EXPECT_EQ(handles(first), (std::vector<std::string>{"ann", "ben"}));
  store.accounts().create_user("fay", wire::PublicIdentity{}, std::nullopt);
  const std::vector<AccountRow> second = store.admin().accounts("", first.back().id, 2);
  EXPECT_EQ(handles(second), (std::vector<std::string>{"cat", "dan"}));
  const std::vector<AccountRow> third = store.admin().accounts("", second.back().id, 2);
  EXPECT_EQ(handles(third), (std::vector<std::string>{"eve", "fay"}));
  EXPECT_TRUE(store.admin().accounts("", third.back().id, 2).empty());
  EXPECT_EQ(handles(store.admin().accounts("a", first.front().id, 5)),
            (std::vector<std::string>{"cat", "dan", "fay"}));
}

}  // namespace
}  // namespace vel::devserver::testing
