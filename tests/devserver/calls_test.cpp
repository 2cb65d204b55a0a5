// Call signals and voice rooms.

#include <limits>
#include <string>

#include "tests/devserver/fixture.hpp"

namespace vel::devserver::testing {
namespace {

// Plays call signals and voice rooms between several users and checks who receives each push and
// which error a wrong request gets. Keys for epoch 1 are uploaded first, because signals are
// sealed under a channel and an epoch the server checks. Pushes wait in a queue per user and are
// read in order, so a test must take the expected ones before it can claim silence. That claim is
// made by a harmless request whose reply gives earlier pushes time to arrive, followed by a look
// at the queue.
void expect_nothing_pushed(User& u) {
  u.ws->request_as<sm::Privacy>(cm::GetPrivacy{});
  EXPECT_EQ(u.ws->pending_pushes(), 0u) << u.handle;
}

using Calls = DevserverTest;

TEST_F(Calls, OneToOneSignalsReachTheCalleeOnlyAndMustBeSealedForTheirThread) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  User carol = sign_up("carol");
  const std::int64_t thread = alice.ws->request_as<sm::DmThread>(cm::DmOpen{bob.id}).thread;
  // A direct thread is addressed by its negated id, so thread 7 is sealed as channel -7. Both
  // people get a wrapped key for epoch 1, the only epoch uploaded here.
  alice.ws->request_as<sm::Ok>(cm::DmUploadKeys{
      thread, {wrapped(-thread, 1, alice.id, alice.id), wrapped(-thread, 1, bob.id, alice.id)}});

  const wire::ChannelCiphertext offer = sealed(-thread, 1, alice.id, "offer");
  alice.ws->request_as<sm::Ok>(cm::CallSignal{bob.id, offer});
  EXPECT_EQ(bob.ws->push_of<sm::CallSignal>(), (sm::CallSignal{offer}));
  expect_nothing_pushed(alice);
  expect_nothing_pushed(carol);

  // Bob sends alice's ciphertext back unchanged: the thread fits, but the sender inside is still
  // alice.
  EXPECT_EQ(bob.ws->request_error(cm::CallSignal{alice.id, offer}),
            "the sender of a call signal must be you");
  EXPECT_EQ(alice.ws->request_error(cm::CallSignal{carol.id, offer}),
            "that call signal is sealed for another conversation");
  // Here the sender is carol herself, so only her not belonging to the thread can refuse it.
  EXPECT_EQ(carol.ws->request_error(cm::CallSignal{bob.id, sealed(-thread, 1, carol.id, "offer")}),
            "that call signal is sealed for another conversation");
  EXPECT_EQ(alice.ws->request_error(cm::CallSignal{bob.id, sealed(-thread, 2, alice.id, "x")}),
            "that call signal is sealed with an unknown key epoch");
  EXPECT_EQ(alice.ws->request_error(cm::CallSignal{alice.id, sealed(-thread, 1, alice.id, "x")}),
            "you can't call yourself");
  // The smallest 64-bit value has no positive counterpart, so negating it to find a thread would
  // overflow; it must get the ordinary refusal.
  EXPECT_EQ(alice.ws->request_error(cm::CallSignal{
                bob.id, sealed(std::numeric_limits<std::int64_t>::min(), 1, alice.id, "x")}),
            "that call signal is sealed for another conversation");
}

using VoiceRooms = DevserverTest;

TEST_F(VoiceRooms, JoiningLeavingAndDisconnectingArePushedToTheChannelsMembers) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  User carol = sign_up("carol");
  const Community c = make_community(alice);
  const std::int64_t lounge =
      alice.ws
          ->request_as<sm::ChannelCreated>(cm::CreateChannel{
              c.server, "Lounge", true, wire::ChannelKind::Text, true, false, false, true})
          .channel;
  alice.ws->request_as<sm::Ok>(
      cm::UploadChannelKeys{lounge, {wrapped(lounge, 1, alice.id, alice.id)}});
  join(bob, c, alice);

  using Room = std::vector<wire::VoiceMember>;
  // An empty voice channel is still listed, with no members, while the community's first channel,
  // which is not a voice channel, is left out.
  EXPECT_EQ(bob.ws->request_as<sm::VoiceRooms>(cm::VoiceRooms{c.server}).rooms,
            (std::vector<wire::VoiceRoom>{{lounge, {}}}));

  alice.ws->request_as<sm::Ok>(cm::VoiceJoin{lounge, true, false});
  // The push carries the whole room and goes to the one who joined as well as to bob.
  for (User* u : {&alice, &bob}) {
    EXPECT_EQ(u->ws->push_of<sm::VoiceRoom>(),
              (sm::VoiceRoom{{lounge, Room{{alice.id, true, false}}}}))
        << u->handle;
  }
  bob.ws->request_as<sm::Ok>(cm::VoiceJoin{lounge, false, true});
  // Changing one's state keeps one's place in the room.
  alice.ws->request_as<sm::Ok>(cm::VoiceJoin{lounge, false, false});
  const auto room = bob.ws->request_as<sm::VoiceRooms>(cm::VoiceRooms{c.server}).rooms;
  // Alice joined again after bob yet stays first: her entry is updated in place, not removed and
  // appended.
  EXPECT_EQ(room, (std::vector<wire::VoiceRoom>{
                      {lounge, Room{{alice.id, false, false}, {bob.id, false, true}}}}));

  // A room signal is sealed with the voice channel's key.
  const wire::ChannelCiphertext hello = sealed(lounge, 1, alice.id, "candidate");
  alice.ws->request_as<sm::Ok>(cm::CallSignal{bob.id, hello});
  EXPECT_EQ(bob.ws->push_of<sm::CallSignal>(), (sm::CallSignal{hello}));
  // The ciphertext bob just accepted is refused for carol, so the callee is checked against the
  // channel too.
  EXPECT_EQ(alice.ws->request_error(cm::CallSignal{carol.id, hello}),
            "that user isn't in this voice channel");
  EXPECT_EQ(alice.ws->request_error(cm::VoiceJoin{c.channel, false, false}),
            "that channel isn't a voice channel");
  EXPECT_EQ(carol.ws->request_error(cm::VoiceJoin{lounge, false, false}),
            "you are not a member of this channel");
  EXPECT_EQ(carol.ws->request_error(cm::VoiceRooms{c.server}),
            "you are not a member of this server");

  // The connection that joined going away leaves the room.
  ASSERT_TRUE(alice.ws->push_of<sm::VoiceRoom>());  // bob came in
  // Alice has two unread pushes by now; both must be taken so that the next one read is bob's
  // departure.
  ASSERT_TRUE(alice.ws->push_of<sm::VoiceRoom>());  // alice unmuted
  // Bob sends no VoiceLeave; closing his connection alone must take him out.
  bob.ws->drop();
  EXPECT_EQ(alice.ws->push_of<sm::VoiceRoom>(),
            (sm::VoiceRoom{{lounge, Room{{alice.id, false, false}}}}));

  alice.ws->request_as<sm::Ok>(cm::VoiceLeave{});
  // Alice is out of the room but still a member of the channel, so she gets the push that shows it
  // empty.
  EXPECT_EQ(alice.ws->push_of<sm::VoiceRoom>(), (sm::VoiceRoom{{lounge, {}}}));
  alice.ws->request_as<sm::Ok>(cm::VoiceLeave{});  // not in a room: nothing to do
  expect_nothing_pushed(alice);
  expect_nothing_pushed(carol);
}

}  // namespace
}  // namespace vel::devserver::testing
