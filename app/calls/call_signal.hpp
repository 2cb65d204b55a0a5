// The call signals that devices exchange through the core: small JSON
// objects, written with a fixed key order per kind and read by key name.
// The core treats the body as opaque text; it seals it and delivers it to
// every device of the addressed user, which then filters by "to_sid".
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace vel::app {

// The kinds of signal, as "t" names them.
namespace signal_kind {
inline const QString ring = QStringLiteral("ring");
inline const QString busy = QStringLiteral("busy");
inline const QString accept = QStringLiteral("accept");
inline const QString taken = QStringLiteral("taken");
inline const QString decline = QStringLiteral("decline");
inline const QString end = QStringLiteral("end");
inline const QString offer = QStringLiteral("offer");
inline const QString answer = QStringLiteral("answer");
inline const QString ice = QStringLiteral("ice");
inline const QString state = QStringLiteral("state");
}  // namespace signal_kind

// 24 lower-case hex digits from 12 bytes of the system's secure random
// source: a device id, or the id of a direct call.
QString randomId();
// The call id of a voice room: "room:" and the channel id in decimal.
QString roomCallId(qint64 channel);

// One signal. Which fields are written depends on the kind; readers take
// what they need by name.
struct CallSignal {
  QString t;
  QString call;
  QString sid;
  std::optional<QString> toSid;
  bool video = false;        // ring: a video call; state: sending video
  bool muted = false;        // state
  QString by;                // taken: the accepting device
  QString sdp;               // offer, answer
  QString c;                 // ice: the candidate line
  std::optional<QString> m;  // ice: the media stream identification
  std::optional<int> i;      // ice: the media line index

  // The JSON text, with the keys of the kind in their order:
  //   ring     t, video, call, sid
  //   busy     t, call, to_sid, sid
  //   accept   t, to_sid, call, sid
  //   taken    t, call, by, sid
  //   decline  t, call, to_sid, sid
  //   end      t, call, [to_sid], sid
  //   offer    t, sdp, call, [to_sid], sid
  //   answer   t, sdp, call, [to_sid], sid
  //   ice      t, c, m, i, call, [to_sid], sid
  //   state    t, muted, video, call, [to_sid], sid
  // A kind outside the list writes t, call, [to_sid], sid.
  [[nodiscard]] QString encode() const;

  // Reads a body: none when it is not a JSON object. Missing or mistyped
  // keys read as their defaults ("call" missing or null is the empty text;
  // "to_sid" counts only as a non-empty text; "i" as an integer).
  static std::optional<CallSignal> decode(const QString& body);

  // Whether the device with `sid` is meant: "to_sid" absent, empty or equal.
  [[nodiscard]] bool addressedTo(const QString& sid) const;

  // Whether the ids are of the forms this program makes: "sid" 24 hex
  // digits, "call" 24 hex digits or "room:" and a decimal channel id.
  // Anything else comes from no device of ours and is refused unread.
  [[nodiscard]] bool wellFormed() const;
};

}  // namespace vel::app
