// What the tests of the media engine with two stacks in one process share:
// the configuration of a peer connection between them, a side's peer
// connection wired to the other's, and the end of a helper process the
// test started.
#pragma once

#include <QProcess>
#include <functional>

#include "app/calls/media.hpp"
#include "tests/app/sound_server.hpp"

namespace vel::app::test {

// Two stacks on one host need no ICE servers.
inline const MediaJson kPairConfiguration = {{"iceServers", MediaJson::array()},
                                             {"sdpSemantics", "unified-plan"}};

// Gives `self` a peer connection on its stack whose candidates go straight to
// `other`'s peer connection, whose connection state is kept in `self.state`
// and whose incoming tracks go to `onTrack`.
template <class Side>
void openPeer(Side& self, Side& other, std::function<void(const TrackEvent&)> onTrack) {
  self.pc = self.stack.createPeerConnection(kPairConfiguration);
  self.pc->onIceCandidate([&other](const IceCandidate& c) {
    if (!c.candidate.isEmpty())
      (void)other.pc->addIceCandidate(c);
  });
  self.pc->onConnectionState([&self](PeerState st) { self.state = st; });
  self.pc->onTrack(std::move(onTrack));
}

}  // namespace vel::app::test
