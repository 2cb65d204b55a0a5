// A seeded demo account for screenshots: an in-process development server,
// a few registered people and one signed-in user ("mira") whose started
// state has spaces with channels and a divider, a voice channel, a group
// chat, unread counts, direct messages, members online and offline, a
// friend request, a mention and an upcoming event.
#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>

namespace vel::app {
class AppState;
}

namespace vel::app::demo {

class Demo {
 public:
  // Starts the server and seeds the account; throws std::runtime_error
  // when a step fails or does not finish in time.
  static std::unique_ptr<Demo> start();
  ~Demo();
  Demo(const Demo&) = delete;
  Demo& operator=(const Demo&) = delete;

  // Lets the saves the screen started finish (before the screen goes).
  void finishSaves();
  // The demo user's started state, with Home selected.
  [[nodiscard]] AppState* state() const;
  // Ids a rendered file may select: "space", "general", "critique",
  // "voice", "group", "peer" (a person with a direct conversation),
  // "forum" (a forum channel of the space with posts), and two more
  // members of the studio, "ava" and "kai"; "hikers", a space of mira's
  // that ava joined and jonas did not.
  [[nodiscard]] QVariantMap ids() const;
  // Puts the demo user in a call, on the media engine: "ring" (jonas's
  // video call rings), "outgoing" (mira rings jonas), "direct" (mira has
  // answered jonas's video call) or "room" (mira, ava, kai and jonas in
  // the Lounge with their cameras on). Throws when a step fails.
  void startCall(const QString& kind);

 private:
  Demo();
  struct Parts;
  std::unique_ptr<Parts> _parts;
};

}  // namespace vel::app::demo
