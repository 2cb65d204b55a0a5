// Message content. A channel or direct message carries one opaque text; rich
// content travels inside it as an envelope: U+0001, "ovc" and a compact JSON
// object whose first key "t" names the kind (U+0001 "ovh" marks a post that
// the server injected for a webhook). This header holds the envelope's
// builders and readers, the fold that turns a conversation's raw messages
// into display items, and the one-line readers used by lists and
// notifications.
//
// Key order in an envelope matters (the core recognises control kinds by the
// text's exact start), so envelopes are written with nlohmann's
// insertion-ordered JSON, never with a sorting writer.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <optional>

#include <nlohmann/json.hpp>

namespace vel::app::content {

using Json = nlohmann::ordered_json;

// Received envelopes nested deeper than this are not envelopes (shown as
// plain text). The app's own kinds never go beyond three levels.
inline constexpr int kMaxEnvelopeDepth = 32;

// A link preview that the sender's composer fetched.
struct LinkCard {
  QString url{};  // begins "http://" or "https://"
  std::optional<QString> title{};
  std::optional<QString> description{};
  std::optional<QString> site{};
  std::optional<QByteArray> image{};

  // The card read from a received value; none when it is not an object, its
  // "u" is not text or names another scheme. A bad image only drops the image.
  static std::optional<LinkCard> fromJson(const Json& value);
  Json toJson() const;

  friend bool operator==(const LinkCard&, const LinkCard&) = default;
};

// A file uploaded through the core before the message is sent.
struct Attachment {
  QString kind{};  // "image", "file" or "voice"
  QString name = QStringLiteral("file");
  QString mime = QStringLiteral("application/octet-stream");
  qint64 size = 0;
  QString id{};   // the upload id
  QString key{};  // the file key text of the upload
  std::optional<qint64> width{};
  std::optional<qint64> height{};
  std::optional<qint64> duration{};  // milliseconds, voice messages

  // None when the value is not an object, a required key is missing or any
  // key has the wrong JSON type.
  static std::optional<Attachment> fromJson(const Json& value);
  Json toJson() const;

  friend bool operator==(const Attachment&, const Attachment&) = default;
};

// The JSON forms of the two, for nlohmann's generic conversion.
void to_json(Json& json, const LinkCard& card);
void to_json(Json& json, const Attachment& attachment);

// A sticker: its media id (begins "media:") and its name.
struct Sticker {
  QString id{};
  QString name{};

  friend bool operator==(const Sticker&, const Sticker&) = default;
};

// A webhook post: its body, the webhook's id and display name.
struct HookPost {
  QString body{};
  qint64 id = 0;
  QString name{};

  friend bool operator==(const HookPost&, const HookPost&) = default;
};

// ---------------------------------------------------------------------------
// Envelopes

// U+0001, "ovc" and the compact JSON of the object, keys in insertion order.
QString encodeEnv(const Json& object);
// The JSON object of an own-kind envelope; none for a null text, any other
// text, JSON that does not parse, nests too deep or is not an object.
std::optional<Json> decodeEnv(const std::optional<QString>& text);
// The webhook post of a U+0001 "ovh" text; none for anything else, including
// a post whose "id" is present but not a number.
std::optional<HookPost> decodeHook(const std::optional<QString>& text);
// True for an own-kind envelope of a control kind ("x", "e", "d", "v",
// "rsvp", "rs", "pin", "gm").
bool isControl(const std::optional<QString>& text);

// A fresh item key: 10 characters from a-z and 0-9, from the platform's
// secure random source.
QString newKey();

// The optional parts of a text message; only those that are set are written.
struct TextOptions {
  QList<Attachment> attachments{};
  std::optional<QString> forwardedFrom{};
  std::optional<LinkCard> link{};
  QList<qint64> mentions{};
  std::optional<QString> replyTo{};
  std::optional<Sticker> sticker{};
  std::optional<QString> thread{};
  std::optional<QString> title{};
};

// The builders return the complete message text, marker included. Those of
// an item-making kind give it a fresh key.
QString textMessage(const QString& body, const TextOptions& options = {});
QString pollMessage(const QString& question, const QStringList& options, bool multi);
QString eventMessage(const QString& title, std::chrono::sys_time<std::chrono::microseconds> time,
                     const QString& place);
QString gameMessage();
// `chosen` is a set of option indexes, written in its order.
QString voteMessage(const QString& pollKey, const QList<int>& chosen);
QString rsvpMessage(const QString& eventKey, const QString& answer);
QString gameMove(const QString& gameKey, int cell);
QString reaction(const QString& targetKey, const QString& emoji, bool on);
QString editMessage(const QString& targetKey, const QString& body, const QList<qint64>& mentions);
QString deleteMessage(const QString& targetKey);
QString pinMessage(const QString& targetKey, bool on);

// ---------------------------------------------------------------------------
// Folding raw messages into items

// One message as the callers hand it in.
struct Raw {
  std::optional<qint64> id{};  // the server message id; none in direct history
  qint64 from = 0;
  qint64 sentAtMs = 0;
  std::optional<QString> text{};  // none when the core could not decrypt it
};

struct Poll {
  QString question{};
  QStringList options{};
  bool multi = false;
  QMap<qint64, QList<int>> votes{};  // user -> chosen option indexes (may be empty)

  // Users whose vote is not empty.
  int voters() const;
  // Users whose vote holds the option.
  int count(int option) const;
};

struct EventInfo {
  QString title{};
  qint64 when = 0;  // milliseconds since the Unix epoch
  QString where{};
  QMap<qint64, QString> rsvps{};  // user -> "yes", "maybe" or "no"
  QList<qint64> answered{};       // the users of `rsvps` in order of their first answer

  int count(const QString& answer) const;
};

struct TicTacToe {
  qint64 creator = 0;
  std::optional<qint64> second{};                // known from the second player's first move
  std::array<std::optional<qint64>, 9> cells{};  // row by row from the top left

  int moves() const;
  bool full() const;
  // The first complete line of one player's cells.
  std::optional<std::array<int, 3>> line() const;
  std::optional<qint64> winner() const;
  // Whose turn it is: none when the game is over, and also on an odd move
  // count while the second player is not known yet (anyone but the creator).
  std::optional<qint64> turn() const;
  bool canMove(qint64 user, qint64 cell) const;
};

// The users who reacted with one emoji, in order of their reactions; an
// emoji is listed only while someone holds it.
struct Reaction {
  QString emoji{};
  QList<qint64> users{};
};

// One display item.
struct Item {
  QString key{};  // the envelope's "k", else the fallback key
  std::optional<qint64> id{};
  qint64 from = 0;
  qint64 sentAtMs = 0;
  std::optional<QString> body{};  // none when not decrypted, and for polls, events and games
  std::optional<QString> replyTo{};
  QList<qint64> mentions{};
  QList<Attachment> attachments{};
  bool edited = false;
  QList<Reaction> reactions{};  // in order of each emoji's first reaction
  std::optional<Poll> poll{};
  std::optional<EventInfo> event{};
  std::optional<TicTacToe> game{};
  bool keyed = false;   // made from an "m", "p", "ev" or "g" envelope
  bool system = false;  // the lock notice of an unreadable message
  bool pinned = false;
  std::optional<QString> forwardedFrom{};
  std::optional<LinkCard> link{};
  std::optional<Sticker> sticker{};
  std::optional<QString> thread{};    // key of the thread root
  QList<Item> replies{};              // thread replies nested here, in order
  std::optional<QString> hookName{};  // set only for webhook posts
  std::optional<QString> title{};
};

// The top-level items of a conversation (raw messages oldest first), with
// every control applied and thread replies nested under their roots.
QList<Item> fold(const QList<Raw>& raws);

// ---------------------------------------------------------------------------
// One-line readers

// The line that notifications, the inbox and the conversation list show.
QString preview(const std::optional<QString>& text);
// True when the text is an envelope whose "m" array holds the user id.
bool mentionsUser(const std::optional<QString>& text, qint64 userId);
// The first http(s) link of the text, without trailing sentence punctuation.
std::optional<QString> firstLink(const QString& text);

// What the lists, counts, mods and notifications read of one message text,
// from one parse of it: the same answers as isControl, preview and
// mentionsUser give.
struct Facts {
  bool control = false;
  QString kind{};  // an own-kind envelope's "t"; empty for anything else
  QString preview{};
  QList<qint64> mentions{};  // the users the envelope's "m" names
  // The text the mods match: an envelope's "b" (else its preview), any other
  // text as it stands.
  QString modText{};
  bool hasAttachment = false;

  [[nodiscard]] bool mentionsUser(qint64 user) const { return mentions.contains(user); }
};
[[nodiscard]] Facts factsOf(const std::optional<QString>& text);

// The facts of messages by id, each text read once: a message whose text
// changed (it became readable) is read again. It keeps up to `limit`
// messages read since it last turned over, and the ones of the turn before.
class FactsCache {
 public:
  explicit FactsCache(qsizetype limit = 20'000);
  [[nodiscard]] Facts of(qint64 id, const std::optional<QString>& text);
  void clear();

 private:
  struct Entry {
    std::optional<QString> text;
    Facts facts;
  };
  qsizetype _limit;
  QHash<qint64, Entry> _current;
  QHash<qint64, Entry> _previous;
};

}  // namespace vel::app::content
