/*
 * Builds and reads message texts that carry more than plain words: JSON objects behind a
 * four-character marker, called envelopes. The builders fill an object and pass it to encodeEnv;
 * the readers go the other way through decodeEnv or decodeHook, which return nothing for text that
 * does not fit, so that it is treated as plain. Items such as texts, polls and events get a random
 * key, and control messages name the key of their target in "to". Previews, mentions and other
 * facts are derived from the decoded object, and FactsCache remembers them by id.
 */
#include "app/content/content.hpp"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringView>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "app/content/content_json.hpp"

namespace vel::app::content {

using detail::field;
using detail::intOf;
using detail::kindOf;
using detail::numberOf;
using detail::stringOf;
using detail::textForm;
using detail::textOf;

namespace {

constexpr QChar kMarker = QChar(0x0001);

// The platform's secure random generator, used only for item keys.
QRandomGenerator* _rand() {
  return QRandomGenerator::system();
}

std::string utf8(const QString& text) {
  return text.toStdString();
}

// True when the text begins with U+0001 and the three letters.
bool hasMarker(QStringView text, QLatin1StringView letters) {
  // The length is checked first, because slicing beyond the end of the text is not allowed.
  return text.size() >= 4 && text[0] == kMarker && text.sliced(1, 3) == letters;
}

// True when no array or object in the JSON text opens deeper than the
// limit. Brackets inside strings do not count; the parser rejects anything
// malformed afterwards.
bool depthWithin(const QByteArray& json, int limit) {
  // Works on single bytes, which is sound in UTF-8: no byte of a longer character equals a quote,
  // a backslash or a bracket. The text {"a":[1]} reaches depth 2.
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : json) {
    if (inString) {
      // The character after a backslash is passed over, so that an escaped quote does not end the
      // string.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '{':
      case '[':
        if (++depth > limit)
          return false;
        break;
      case '}':
      case ']':
        --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

// The JSON object after a four-character marker; none when it does not
// parse, nests too deep or is not an object.
std::optional<Json> parseObject(QStringView text) {
  // The caller has checked the marker, so four characters are there to skip. The depth is measured
  // before parsing, so a text nested too deep never becomes a tree.
  const QByteArray bytes = text.sliced(4).toUtf8();
  if (!depthWithin(bytes, kMaxEnvelopeDepth))
    return std::nullopt;
  Json value = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object())
    return std::nullopt;
  return value;
}

// The common start of every control message: its kind and the key of the item it acts on. The
// callers add their own fields.
Json control(std::string_view kind, const QString& target) {
  Json env = Json::object();
  env["t"] = kind;
  env["to"] = utf8(target);
  return env;
}

Json idList(const QList<qint64>& ids) {
  Json list = Json::array();
  for (const qint64 id : ids)
    list.push_back(id);
  return list;
}

}  // namespace

// ---------------------------------------------------------------------------
// Link cards and attachments

std::optional<LinkCard> LinkCard::fromJson(const Json& value) {
  if (!value.is_object())
    return std::nullopt;
  const std::string* url = stringOf(field(value, "u"));
  // The address is the one required field, and the comparison is case-sensitive: a scheme in
  // capitals is turned down, and the whole card with it.
  if (url == nullptr || !(url->starts_with("http://") || url->starts_with("https://")))
    return std::nullopt;
  LinkCard card;
  card.url = QString::fromStdString(*url);
  card.title = textOf(field(value, "t"));
  card.description = textOf(field(value, "d"));
  card.site = textOf(field(value, "s"));
  if (const std::string* image = stringOf(field(value, "i"))) {
    // Strict decoding: one wrong character drops the image but keeps the card.
    auto decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(*image),
        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded)
      card.image = std::move(decoded.decoded);
  }
  return card;
}

Json LinkCard::toJson() const {
  Json json = Json::object();
  json["u"] = utf8(url);
  if (title)
    json["t"] = utf8(*title);
  if (description)
    json["d"] = utf8(*description);
  if (site)
    json["s"] = utf8(*site);
  if (image)
    json["i"] = image->toBase64().toStdString();
  return json;
}

// Kind, id and key are required. A field of the wrong type makes the whole attachment invalid,
// even an optional one such as the width.
std::optional<Attachment> Attachment::fromJson(const Json& value) {
  if (!value.is_object())
    return std::nullopt;
  // A key that is present must have its type; a null counts as absent.
  bool wrongType = false;
  const auto text = [&](std::string_view key) -> std::optional<QString> {
    const Json* v = field(value, key);
    if (v != nullptr && !v->is_string())
      wrongType = true;
    return textOf(v);
  };
  const auto number = [&](std::string_view key) -> std::optional<qint64> {
    const Json* v = field(value, key);
    if (v != nullptr && !v->is_number())
      wrongType = true;
    return intOf(v);
  };
  const auto kind = text("k");
  const auto id = text("id");
  const auto key = text("key");
  const auto name = text("n");
  const auto mime = text("mt");
  const auto size = number("s");
  Attachment a;
  a.width = number("w");
  a.height = number("h");
  a.duration = number("d");
  // Checked only after every field has been read, since each read may set wrongType.
  if (wrongType || !kind || !id || !key)
    return std::nullopt;
  a.kind = *kind;
  a.id = *id;
  a.key = *key;
  if (name)
    a.name = *name;
  if (mime)
    a.mime = *mime;
  a.size = size.value_or(0);
  return a;
}

// Name, type and size are written even when empty or 0; only the two dimensions and the duration
// are left out when unset.
Json Attachment::toJson() const {
  Json json = Json::object();
  json["k"] = utf8(kind);
  json["n"] = utf8(name);
  json["mt"] = utf8(mime);
  json["s"] = size;
  json["id"] = utf8(id);
  json["key"] = utf8(key);
  if (width)
    json["w"] = *width;
  if (height)
    json["h"] = *height;
  if (duration)
    json["d"] = *duration;
  return json;
}

// Found by the JSON library through the argument's namespace, which lets a card or an attachment
// be assigned to a Json directly.
void to_json(Json& json, const LinkCard& card) {
  json = card.toJson();
}

void to_json(Json& json, const Attachment& attachment) {
  json = attachment.toJson();
}

// ---------------------------------------------------------------------------
// Envelopes

QString encodeEnv(const Json& object) {
  QString text(kMarker);
  text += QLatin1StringView("ovc");
  // Gives compact text on one line with characters beyond ASCII left as they are. Invalid UTF-8 is
  // replaced instead of throwing.
  text += QString::fromStdString(object.dump(-1, ' ', false, Json::error_handler_t::replace));
  return text;
}

std::optional<Json> decodeEnv(const std::optional<QString>& text) {
  if (!text || !hasMarker(*text, QLatin1StringView("ovc")))
    return std::nullopt;
  return parseObject(*text);
}

// Only an id that is present but no number makes the post invalid. Without an id it is 0, without
// a body the text is empty, and without a name it is "Webhook".
std::optional<HookPost> decodeHook(const std::optional<QString>& text) {
  if (!text || !hasMarker(*text, QLatin1StringView("ovh")))
    return std::nullopt;
  const auto post = parseObject(*text);
  if (!post)
    return std::nullopt;
  const Json* id = field(*post, "id");
  if (id != nullptr && !id->is_number())
    return std::nullopt;
  HookPost hook;
  const Json* body = field(*post, "b");
  hook.body = body != nullptr ? textForm(*body) : QString();
  const Json* name = field(*post, "n");
  hook.name = name != nullptr ? textForm(*name) : QStringLiteral("Webhook");
  hook.id = intOf(id).value_or(0);
  return hook;
}

namespace {

// A new control kind must be added here as well as to envelopePreview; otherwise isControl and
// factsOf take it for an ordinary message.
bool isControlKind(std::string_view kind) {
  for (const std::string_view control : {"x", "e", "d", "v", "rsvp", "rs", "pin", "gm"}) {
    if (kind == control)
      return true;
  }
  return false;
}

}  // namespace

bool isControl(const std::optional<QString>& text) {
  const auto env = decodeEnv(text);
  return env && isControlKind(kindOf(*env));
}

// Ten characters out of 36 give about 3.7 * 10^15 keys, so a clash is very unlikely, though none
// is checked for. The bound is exclusive, so the array's closing zero is never drawn.
QString newKey() {
  static constexpr char16_t kAlphabet[] = u"abcdefghijklmnopqrstuvwxyz0123456789";
  QString key(10, Qt::Uninitialized);
  for (QChar& c : key)
    c = QChar(kAlphabet[_rand()->bounded(36)]);
  return key;
}

// Optional fields are written only when they are set, which keeps a plain message down to its
// kind, key and body. The new key is returned only inside the envelope.
QString textMessage(const QString& body, const TextOptions& options) {
  Json env = Json::object();
  env["t"] = "m";
  env["k"] = utf8(newKey());
  env["b"] = utf8(body);
  if (options.title) {
    // A title made of white space alone counts as none.
    const QString title = options.title->trimmed();
    if (!title.isEmpty())
      env["ti"] = utf8(title);
  }
  if (options.forwardedFrom)
    env["fw"] = utf8(*options.forwardedFrom);
  if (options.link)
    env["lp"] = options.link->toJson();
  if (options.sticker)
    env["st"] = Json{{"id", utf8(options.sticker->id)}, {"n", utf8(options.sticker->name)}};
  if (options.thread)
    env["th"] = utf8(*options.thread);
  if (options.replyTo)
    env["r"] = utf8(*options.replyTo);
  if (!options.mentions.isEmpty())
    env["m"] = idList(options.mentions);
  if (!options.attachments.isEmpty()) {
    Json list = Json::array();
    for (const Attachment& a : options.attachments)
      list.push_back(a.toJson());
    env["a"] = std::move(list);
  }
  return encodeEnv(env);
}

// The options keep their order, so a position in the list stands for the same option when the
// envelope is read.
QString pollMessage(const QString& question, const QStringList& options, bool multi) {
  Json env = Json::object();
  env["t"] = "p";
  env["k"] = utf8(newKey());
  env["q"] = utf8(question);
  Json list = Json::array();
  for (const QString& option : options)
    list.push_back(utf8(option));
  env["o"] = std::move(list);
  env["multi"] = multi;
  return encodeEnv(env);
}

QString eventMessage(const QString& title, std::chrono::sys_time<std::chrono::microseconds> time,
                     const QString& place) {
  // Rounds towards the earlier millisecond, before 1970 too: 1999 µs become 1 ms and -1 µs becomes
  // -1 ms, where a plain cast would give 0.
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch());
  Json env = Json::object();
  env["t"] = "ev";
  env["k"] = utf8(newKey());
  env["title"] = utf8(title);
  env["when"] = static_cast<std::int64_t>(ms.count());
  env["where"] = utf8(place);
  return encodeEnv(env);
}

QString gameMessage() {
  Json env = Json::object();
  env["t"] = "g";
  env["k"] = utf8(newKey());
  env["g"] = "ttt";
  return encodeEnv(env);
}

// An empty choice is sent as an empty list and not left out, unlike empty mentions in an edit.
QString voteMessage(const QString& pollKey, const QList<int>& chosen) {
  Json env = control("v", pollKey);
  Json list = Json::array();
  for (const int index : chosen)
    list.push_back(index);
  env["o"] = std::move(list);
  return encodeEnv(env);
}

QString rsvpMessage(const QString& eventKey, const QString& answer) {
  Json env = control("rsvp", eventKey);
  env["s"] = utf8(answer);
  return encodeEnv(env);
}

QString gameMove(const QString& gameKey, int cell) {
  Json env = control("gm", gameKey);
  env["i"] = cell;
  return encodeEnv(env);
}

// Setting and taking back a reaction are the same kind of message, told apart by "on".
QString reaction(const QString& targetKey, const QString& emoji, bool on) {
  Json env = control("x", targetKey);
  env["e"] = utf8(emoji);
  env["on"] = on;
  return encodeEnv(env);
}

// Without mentions the "m" field is absent, and mentionIds reads that as an empty list.
QString editMessage(const QString& targetKey, const QString& body, const QList<qint64>& mentions) {
  Json env = control("e", targetKey);
  env["b"] = utf8(body);
  if (!mentions.isEmpty())
    env["m"] = idList(mentions);
  return encodeEnv(env);
}

QString deleteMessage(const QString& targetKey) {
  return encodeEnv(control("d", targetKey));
}

QString pinMessage(const QString& targetKey, bool on) {
  Json env = control("pin", targetKey);
  env["on"] = on;
  return encodeEnv(env);
}

// ---------------------------------------------------------------------------
// One-line readers

namespace {

// A poll whose question is "Lunch?" shows the sign and the question. If the field is missing or is
// no string, the fallback stands alone, as in "Poll".
QString withPrefix(const char16_t* prefix, const Json* value, const char16_t* fallback) {
  if (const std::string* s = stringOf(value))
    return QString::fromUtf16(prefix) + QString::fromStdString(*s);
  return QString::fromUtf16(fallback);
}

// The first part that has content wins: title, body, sticker, then attachments. An empty title or
// body falls through to the next.
QString textMessagePreview(const Json& env) {
  if (const std::string* title = stringOf(field(env, "ti")); title != nullptr && !title->empty())
    return QStringLiteral(u"\U0001F4AC ") + QString::fromStdString(*title);
  if (const std::string* body = stringOf(field(env, "b")); body != nullptr && !body->empty())
    return QString::fromStdString(*body);
  if (const Json* sticker = field(env, "st"); sticker != nullptr && sticker->is_object())
    return QStringLiteral(u"\U0001F5BC Sticker");
  if (const Json* list = field(env, "a"); list != nullptr && list->is_array() && !list->empty()) {
    // Only the first attachment decides: a voice message in second place is shown as a plain
    // attachment.
    const std::string* kind = stringOf(field(list->front(), "k"));
    if (kind != nullptr && *kind == "voice")
      return QStringLiteral(u"\U0001F3A4 Voice message");
    return QStringLiteral(u"\U0001F4CE Attachment");
  }
  return QStringLiteral("Message");
}

}  // namespace

namespace {

// The line of an own-kind envelope.
QString envelopePreview(const Json& env) {
  const std::string_view kind = kindOf(env);
  if (kind == "m")
    return textMessagePreview(env);
  if (kind == "p")
    return withPrefix(u"\U0001F4CA ", field(env, "q"), u"\U0001F4CA Poll");
  if (kind == "g")
    return QStringLiteral(u"\U0001F3AE Tic-tac-toe");
  if (kind == "gm")
    return QStringLiteral("Made a move");
  if (kind == "ev")
    return withPrefix(u"\U0001F4C5 ", field(env, "title"), u"\U0001F4C5 Event");
  if (kind == "x")
    return withPrefix(u"Reacted ", field(env, "e"), u"Reacted");
  if (kind == "e")
    return QStringLiteral("Edited a message");
  if (kind == "d")
    return QStringLiteral("Deleted a message");
  if (kind == "v")
    return QStringLiteral("Voted in a poll");
  if (kind == "rsvp")
    return QStringLiteral("Replied to an event");
  if (kind == "sys")
    return QStringLiteral(u"\U0001F512 Message couldn't be decrypted");
  // This kind has an empty line on purpose of its own case; without it the kind would fall through
  // to "Message".
  if (kind == "rs")
    return QString();
  return QStringLiteral("Message");
}

// The user ids of an envelope's "m" array: integers as they are (an unsigned
// one beyond the signed range names no user) and floats that hold a whole
// number in range.
QList<qint64> mentionIds(const Json& env) {
  QList<qint64> ids;
  const Json* list = field(env, "m");
  if (list == nullptr || !list->is_array())
    return ids;
  for (const Json& entry : *list) {
    // Must come before the signed test, because the JSON library counts unsigned numbers as
    // integers too: 2^63 would get in there and turn negative.
    if (entry.is_number_unsigned()) {
      const std::uint64_t u = entry.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
        ids << static_cast<qint64>(u);
    } else if (entry.is_number_integer()) {
      ids << entry.get<std::int64_t>();
    } else if (entry.is_number_float()) {
      // 2^63 is exact as a double, while the largest qint64 is not, hence the strict upper
      // comparison. 42.0 is taken and 42.5 is not; NaN fails every comparison.
      constexpr double kTwo63 = 9223372036854775808.0;
      const double d = entry.get<double>();
      if (d >= -kTwo63 && d < kTwo63 && std::trunc(d) == d)
        ids << static_cast<qint64>(d);
    }
  }
  return ids;
}

}  // namespace

// Without a text the message counts as encrypted. A marked text that does not parse is shown as it
// stands, like plain text.
QString preview(const std::optional<QString>& text) {
  if (!text)
    return QStringLiteral("Encrypted message");
  if (const auto hook = decodeHook(text))
    return hook->name + QStringLiteral(": ") + hook->body;
  const auto env = decodeEnv(text);
  if (!env)
    return *text;
  return envelopePreview(*env);
}

// The envelope's kind plays no part: an edit that carries mentions counts as well. Plain text and
// webhook posts mention nobody.
bool mentionsUser(const std::optional<QString>& text, qint64 userId) {
  const auto env = decodeEnv(text);
  return env && mentionIds(*env).contains(userId);
}

// Decodes the envelope once and fills all facts from it, where separate calls of preview,
// isControl and mentionsUser would each parse it again.
Facts factsOf(const std::optional<QString>& text) {
  Facts out;
  if (!text) {
    out.preview = preview(text);
    return out;
  }
  // Tests the marker alone, so a malformed post also ends here; its preview is then the raw text.
  if (hasMarker(*text, QLatin1StringView("ovh"))) {
    // A webhook post is no envelope: the mods read its raw text.
    out.preview = preview(text);
    out.modText = *text;
    return out;
  }
  const auto env = decodeEnv(text);
  if (!env) {
    out.preview = *text;
    out.modText = *text;
    return out;
  }
  const std::string_view kind = kindOf(*env);
  out.kind = QString::fromUtf8(kind.data(), static_cast<qsizetype>(kind.size()));
  out.control = isControlKind(kind);
  out.preview = envelopePreview(*env);
  out.mentions = mentionIds(*env);
  const std::string* body = stringOf(field(*env, "b"));
  // An envelope without a text body gives the mods its preview line, for a poll the sign and the
  // question.
  out.modText = body != nullptr ? QString::fromStdString(*body) : out.preview;
  const Json* attachments = field(*env, "a");
  out.hasAttachment = attachments != nullptr && attachments->is_array() && !attachments->empty();
  return out;
}

// At least 1, so that a limit of 0 or less still leaves room for the newest entry.
FactsCache::FactsCache(qsizetype limit) : _limit(std::max<qsizetype>(1, limit)) {}

// Keeps two generations of at most `_limit` entries each. With a limit of 2, ids 1 and 2 fill the
// current one and 3 moves them to the previous one. Reading 1 copies it back beside 3; then 4
// turns again, and 2 is forgotten.
Facts FactsCache::of(qint64 id, const std::optional<QString>& text) {
  // The text is compared as well as the id, so a message whose text has changed gets new facts.
  if (const auto it = _current.constFind(id); it != _current.constEnd() && it->text == text)
    return it->facts;
  Entry entry;
  // Copied out before the turn below, which replaces _previous and would leave the iterator
  // dangling.
  if (const auto old = _previous.constFind(id); old != _previous.constEnd() && old->text == text)
    entry = *old;
  else
    entry = Entry{text, factsOf(text)};
  if (_current.size() >= _limit) {
    // The older half goes: what was read since the last turn stays.
    _previous = std::exchange(_current, {});
  }
  _current.insert(id, entry);
  return entry.facts;
}

void FactsCache::clear() {
  _current.clear();
  _previous.clear();
}

// Finds the first web address in the text. Brackets and angle brackets end it, so an address in
// parentheses comes out without them.
std::optional<QString> firstLink(const QString& text) {
  // \s with Unicode properties, so that any white space ends a link.
  static const QRegularExpression kLink(QStringLiteral(R"(https?://[^\s<>()]+)"),
                                        QRegularExpression::UseUnicodePropertiesOption);
  const QRegularExpressionMatch match = kLink.match(text);
  if (!match.hasMatch())
    return std::nullopt;
  QString link = match.captured(0);
  qsizetype end = link.size();
  // Punctuation at the end belongs to the sentence and is cut, several signs in a row too; a
  // question mark inside the address stays.
  while (end > 0 && QStringView(u".,!?:;").contains(link[end - 1]))
    --end;
  link.truncate(end);
  return link;
}

}  // namespace vel::app::content
