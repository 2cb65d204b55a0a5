// Call signals and voice rooms end to end: the signal plaintext, one-to-one
// signals reaching the peer's event stream only inside the time window, room
// signals under the room's key, voice-room pushes and lists, and the ICE
// servers of the server's configuration.
#include "core/api/calls.hpp"

#include <algorithm>

#include "core/client/push_events.hpp"
#include "tests/core/api/media/media_fixture.hpp"

namespace vel::api::test {
namespace {

using session::UiIceServer;
using session::UiVoiceMember;
using session::UiVoiceRoom;
namespace ui = session::ui;

TEST(CallSignalPlaintext, IsTimeRecipientAndBodyJoinedByLineFeeds) {
  const std::string text = call_signal_plaintext(1'700'000'000'123, 42, "sdp\nv=0\r\n");
  EXPECT_EQ(text, "1700000000123\n42\nsdp\nv=0\r\n");
  // The receiving side reads back exactly what was written.
  EXPECT_EQ(client::parse_call_signal(text),
            (client::CallSignalText{1'700'000'000'123, 42, "sdp\nv=0\r\n"}));
  EXPECT_EQ(call_signal_plaintext(0, -7, ""), "0\n-7\n");
}

class Calls : public MediaTest {
 protected:
  struct VoiceServer {
    std::int64_t server = 0;
    std::int64_t voice = 0;
  };

  std::int64_t voice_channel(const App& owner, std::int64_t server, const std::string& name) {
    return request<sm::ChannelCreated>(
               owner, cm::CreateChannel{server, name, true, wire::ChannelKind::Text, true, false,
                                        false, true})
        .channel;
  }

  // A server with one voice channel for everyone, joined by `members`.
  VoiceServer make_voice_server(const App& owner, const std::vector<App>& members) {
    VoiceServer v;
    v.server = request<sm::ServerCreated>(owner, cm::CreateServer{"Lounge"}).server;
    v.voice = voice_channel(owner, v.server, "voice");
    const auto code = request<sm::Invite>(owner, cm::CreateInvite{v.server, false, 0, 0}).code;
    for (const App& member : members)
      request<sm::Joined>(member, cm::JoinInvite{code});
    return v;
  }

  // The key steps and signals that `user` sent, in order.
  std::vector<std::string> signal_requests_from(std::int64_t user) const {
    std::vector<std::string> out;
    for (const std::string& kind : kinds_from(user)) {
      if (kind == "ChannelInfo" || kind == "FetchChannelKeys" || kind == "CallSignal")
        out.push_back(kind);
    }
    return out;
  }
};

// Each signal is sent at one clock time and handled by the peer at another:
// the peer's pump is held on its client lock until the clock has moved. A
// second signal, sent and handled at the same time, always counts; once it
// has arrived, the first one has been handled.
TEST_F(Calls, OneToOneSignalReachesThePeerOnlyInsideTheTimeWindow) {
  TestClock& clock = TestClock::installed();
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto bob_events = listen(bob);

  constexpr std::int64_t kSentAt = 1'700'000'000'000;
  struct Case {
    std::int64_t handled_after;
    bool counts;
  };
  const std::vector<Case> cases = {
      {90'000, true}, {-90'000, true}, {90'001, false}, {-90'001, false}};
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    const std::string body = "offer\nv=0\r\nafter " + std::to_string(c.handled_after);
    SCOPED_TRACE(body);
    clock.set(kSentAt);
    {
      auto held = run(bob->client()->lock());
      auto sent = run(send_call_signal(alice, bob->user_id(), std::nullopt, body));
      ASSERT_TRUE(sent.ok()) << sent.error().text();
      clock.set(kSentAt + c.handled_after);
    }
    const std::string marker = "marker " + body;
    auto sent = run(send_call_signal(alice, bob->user_id(), std::nullopt, marker));
    ASSERT_TRUE(sent.ok()) << sent.error().text();
    ASSERT_TRUE(bob_events->wait_for<ui::CallSignal>(
        [&](const ui::CallSignal& s) { return s.body == marker; }));
    if (c.counts)
      expected.push_back(body);
    expected.push_back(marker);
  }

  // Sealed under the direct thread's key, for bob.
  const std::int64_t thread = request<sm::DmThread>(alice, cm::DmOpen{bob->user_id()}).thread;
  const auto signals = requests<cm::CallSignal>(alice->user_id());
  ASSERT_FALSE(signals.empty());
  EXPECT_EQ(signals[0].to, bob->user_id());
  EXPECT_EQ(signals[0].msg.channel, -thread);
  EXPECT_EQ(signals[0].msg.sender, alice->user_id());

  std::vector<std::string> received;
  for (const ui::CallSignal& s : bob_events->all_of<ui::CallSignal>()) {
    EXPECT_EQ(s.from, alice->user_id());
    EXPECT_EQ(s.channel, -thread);
    received.push_back(s.body);
  }
  EXPECT_EQ(received, expected);
}

TEST_F(Calls, RoomSignalsAreSealedWithTheRoomKeyFetchedOnceWhenMissing) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  App carl = register_user("carl");
  App dave = register_user("dave");
  ASSERT_TRUE(alice && bob && carl && dave);
  auto bob_events = listen(bob);
  const VoiceServer v = make_voice_server(alice, {bob, carl, dave});
  auto rotated = run(session::e2e::rotate_key(alice->client(), v.voice));
  ASSERT_TRUE(rotated.ok()) << rotated.error().text();
  // dave's fetch finds no key for him.
  server_.script<cm::FetchChannelKeys>(devserver::Script::answer(sm::ChannelKeys{}),
                                       dave->user_id());
  server_.clear_frames();

  // alice holds the key: the room's information, then the signal.
  ASSERT_EQ(error_text(run(send_call_signal(alice, bob->user_id(), v.voice, "from alice"))), "(success)");
  EXPECT_EQ(signal_requests_from(alice->user_id()),
            (std::vector<std::string>{"ChannelInfo", "CallSignal"}));
  // carl fetches it once first.
  ASSERT_EQ(error_text(run(send_call_signal(carl, bob->user_id(), v.voice, "from carl"))), "(success)");
  EXPECT_EQ(signal_requests_from(carl->user_id()),
            (std::vector<std::string>{"ChannelInfo", "FetchChannelKeys", "CallSignal"}));
  // dave finds none and sends nothing.
  EXPECT_EQ(error_text(run(send_call_signal(dave, bob->user_id(), v.voice, "from dave"))),
            "no key for channel " + std::to_string(v.voice) + " epoch 1");
  EXPECT_EQ(signal_requests_from(dave->user_id()),
            (std::vector<std::string>{"ChannelInfo", "FetchChannelKeys"}));

  const auto signals = requests<cm::CallSignal>();
  ASSERT_EQ(signals.size(), 2u);
  EXPECT_EQ(signals[0].to, bob->user_id());
  EXPECT_EQ(signals[0].msg.channel, v.voice);
  EXPECT_EQ(signals[0].msg.epoch, 1);

  ASSERT_TRUE(bob_events->wait_for<ui::CallSignal>(
      [](const ui::CallSignal& s) { return s.body == "from carl"; }));
  EXPECT_EQ(bob_events->all_of<ui::CallSignal>(),
            (std::vector<ui::CallSignal>{{alice->user_id(), v.voice, "from alice"},
                                         {carl->user_id(), v.voice, "from carl"}}));
}

TEST_F(Calls, JoiningAndLeavingAVoiceRoomReachesItsMembers) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto bob_events = listen(bob);
  const VoiceServer v = make_voice_server(alice, {bob});
  const std::int64_t quiet = voice_channel(alice, v.server, "quiet");

  ASSERT_EQ(error_text(run(voice_join(alice, v.voice, true, false))), "(success)");
  EXPECT_EQ(requests<cm::VoiceJoin>(), (std::vector<cm::VoiceJoin>{{v.voice, true, false}}));
  const UiVoiceRoom with_alice{v.voice, {UiVoiceMember{alice->user_id(), true, false}}};
  const auto joined = bob_events->wait_for<ui::VoiceRoom>(
      [&](const ui::VoiceRoom& e) { return !e.room.members.empty(); });
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->room, with_alice);
  auto rooms = run(voice_rooms(bob, v.server));
  ASSERT_TRUE(rooms.ok()) << rooms.error().text();
  EXPECT_EQ(*rooms, (std::vector<UiVoiceRoom>{with_alice, {quiet, {}}}));

  ASSERT_EQ(error_text(run(voice_leave(alice))), "(success)");
  const auto left = bob_events->wait_for<ui::VoiceRoom>(
      [&](const ui::VoiceRoom& e) { return e.room.channel == v.voice && e.room.members.empty(); });
  ASSERT_TRUE(left);
  rooms = run(voice_rooms(bob, v.server));
  ASSERT_TRUE(rooms.ok()) << rooms.error().text();
  EXPECT_EQ(*rooms, (std::vector<UiVoiceRoom>{{v.voice, {}}, {quiet, {}}}));

  // Leaving again is the server's to answer; a server without voice rooms
  // lists none.
  EXPECT_EQ(error_text(run(voice_leave(alice))), "(success)");
  const std::int64_t plain = request<sm::ServerCreated>(alice, cm::CreateServer{"Plain"}).server;
  rooms = run(voice_rooms(alice, plain));
  ASSERT_TRUE(rooms.ok()) << rooms.error().text();
  EXPECT_TRUE(rooms->empty());
}

TEST(IceServers, ComeFromTheServersConfigurationInOrder) {
  const std::vector<wire::IceServer> configured = {
      {{"stun:127.0.0.1:3478", "stun:127.0.0.1:3479"}, "", ""},
      {{"turn:127.0.0.1:3480?transport=udp"}, "relay", "secret"},
  };
  devserver::ServerOptions options;
  options.ice_servers = configured;
  devserver::TestServer server(options);
  auto app = run(session::MessengerApp::register_account(server.ws_url(), "alice"));
  ASSERT_TRUE(app.ok()) << app.error().text();
  auto servers = run(ice_servers(app.value()));
  ASSERT_TRUE(servers.ok()) << servers.error().text();
  EXPECT_EQ(*servers, (std::vector<UiIceServer>{
                          {{"stun:127.0.0.1:3478", "stun:127.0.0.1:3479"}, "", ""},
                          {{"turn:127.0.0.1:3480?transport=udp"}, "relay", "secret"},
                      }));
}

}  // namespace
}  // namespace vel::api::test
