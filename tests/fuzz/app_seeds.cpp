// The seeds of the app's fuzz targets, from the app's own writers: every
// kind of envelope with every optional key, a conversation that applies
// every control to its items, mods using every statement, condition and
// action, every kind of call signal, synthesised and hand-made WAVE files
// and tunes, and app links. Each target also gets inputs far above 4 KiB
// (long bodies, long conversations, large mods and messages, whole WAVE
// files), where the faults of long texts were found.
#include "tests/fuzz/app_seeds.hpp"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "app/calls/call_signal.hpp"
#include "app/calls/ringtones.hpp"
#include "app/content/content.hpp"

namespace vel::fuzz {

namespace {

namespace fs = std::filesystem;
using namespace std::literals;
using namespace vel::app;
using namespace vel::app::content;

// Creates the directory with its missing parents, then writes the file anew, so a second run
// replaces a seed of the same name. Binary mode and the explicit length matter: seeds hold NUL
// bytes and bare line feeds that have to reach the disk unchanged.
void put_bytes(const fs::path& dir, const std::string& name, const QByteArray& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary)
      .write(bytes.constData(), static_cast<std::streamsize>(bytes.size()));
}

// Stores UTF-8 because text_of() in app_input.hpp decodes an input as UTF-8; the text a target
// sees is then the text built here.
void put_text(const fs::path& dir, const std::string& name, const QString& text) {
  put_bytes(dir, name, text.toUtf8());
}

// A dictionary of words written as they are (quotes, backslashes and
// control characters escaped).
void put_dict(const fs::path& file, std::initializer_list<std::string_view> words) {
  // Unlike put_bytes(), this does not create the directory. Callers write their seeds below the
  // same root first, which makes it exist.
  std::ofstream dict(file);
  for (const std::string_view word : words) {
    dict << '"';
    for (const char c : word) {
      // char may be signed: without the cast a byte such as 0xff would be negative, pass the "<
      // 0x20" test and index kHex out of range. As unsigned it gives the digits f and f.
      const auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        dict << '\\' << c;
      } else if (u < 0x20 || u >= 0x7F) {
        // Two digits are written even for small values, so the line feed 0x0a becomes \x0a.
        static constexpr char kHex[] = "0123456789abcdef";
        dict << "\\x" << kHex[u >> 4] << kHex[u & 15];
      } else {
        dict << c;
      }
    }
    dict << "\"\n";
  }
}

// Reads the key out of a finished envelope so that controls can name that item. The text must
// decode and hold a string under "k": an empty result is dereferenced unchecked, and at() throws
// when the key is absent. Use it only on envelopes known to carry a key.
QString keyOf(const QString& envelope) {
  return QString::fromStdString(decodeEnv(envelope)->at("k").get<std::string>());
}

// Prefixes for envelopes spelled out by hand below, for forms built without a writer. The leading
// character is U+0001, followed by the letters.
const QString kHook = QString(QChar(1)) + QStringLiteral("ovh");
const QString kOwn = QString(QChar(1)) + QStringLiteral("ovc");

// One raw message of the fold target: its flags byte, then its text.
QByteArray raw(bool withId, int author, const QString& text, bool undecryptable = false) {
  // Bit 0 is withId, bit 1 undecryptable, and the author starts at bit 2: author 1 with both flags
  // gives 1 | 2 | 4 = 7, author 2 with neither gives 8. Author 0 with neither would give 0, the
  // same byte joined() uses as separator, so no seed uses that combination. Authors above 63 do
  // not fit in the byte.
  QByteArray out(1, static_cast<char>((withId ? 1 : 0) | (undecryptable ? 2 : 0) | (author << 2)));
  out += text.toUtf8();
  return out;
}

QByteArray joined(const std::vector<QByteArray>& parts) {
  QByteArray out;
  for (const QByteArray& part : parts) {
    // The separator goes in only once something has been written, so an empty first part would
    // vanish without a trace. Parts from raw() hold at least their flags byte. The character '\0'
    // appends one byte, where the string "\0" would append none.
    if (!out.isEmpty())
      out += '\0';
    out += part;
  }
  return out;
}

void content_seeds(const fs::path& root) {
  // Filled with every kind of extra at once and used for both the normal and the very long text
  // message. The two attachments differ in shape: the picture has a size and dimensions, the voice
  // message a duration instead.
  TextOptions full;
  Attachment picture;
  picture.kind = QStringLiteral("image");
  picture.name = QStringLiteral("cat.png");
  picture.mime = QStringLiteral("image/png");
  picture.size = 12345;
  picture.id = QStringLiteral("media:abc");
  picture.key = QStringLiteral("a2V5");
  picture.width = 640;
  picture.height = 480;
  Attachment voice;
  voice.kind = QStringLiteral("voice");
  voice.name = QStringLiteral("Voice message.m4a");
  voice.mime = QStringLiteral("audio/mp4");
  voice.id = QStringLiteral("media:v");
  voice.key = QStringLiteral("a2V5");
  voice.duration = 4200;
  full.attachments = {picture, voice};
  full.forwardedFrom = QStringLiteral("alice");
  LinkCard card;
  card.url = QStringLiteral("https://example.org/a?b=c");
  card.title = QStringLiteral("A title");
  card.description = QStringLiteral("What it says");
  card.site = QStringLiteral("Example");
  // The length is given because these are raw bytes, not text: 0x89, the three letters, carriage
  // return and line feed make 6.
  card.image = QByteArray("\x89PNG\r\n", 6);
  full.link = card;
  full.mentions = {2, 3};
  full.replyTo = QStringLiteral("r123456789");
  full.sticker = Sticker{QStringLiteral("media:sticker"), QStringLiteral("wave")};
  full.thread = QStringLiteral("t123456789");
  full.title = QStringLiteral("  A post  ");

  // The link is directly followed by a full stop, so a link finder has to decide where the address
  // ends.
  const QString text = textMessage(QStringLiteral("hello @bob https://example.org."), full);
  const QString poll =
      pollMessage(QStringLiteral("Lunch?"),
                  {QStringLiteral("pizza"), QStringLiteral("soup"), QStringLiteral("none")}, true);
  const QString single =
      pollMessage(QStringLiteral("One?"), {QStringLiteral("a"), QStringLiteral("b")}, false);
  const QString event = eventMessage(
      QStringLiteral("Meet"),
      std::chrono::sys_time<std::chrono::microseconds>(std::chrono::microseconds(1700000000123456)),
      QStringLiteral("Room 1"));
  const QString game = gameMessage();
  // The controls below find their items through these keys. They work only together with the very
  // strings the keys were read from, which is why the conversation reuses text, poll, event and
  // game instead of writing them again.
  const QString p = keyOf(poll), e = keyOf(event), g = keyOf(game), m = keyOf(text);

  const fs::path envelopes = root / "envelope";
  // The first of each pair becomes the file name, so names must be unique or a later seed
  // overwrites an earlier one. In "nested", 31 arrays inside the outer object make a depth of 32.
  // "long_brackets" is 300000 characters of opening brackets with nothing closing them.
  const std::vector<std::pair<std::string, QString>> every = {
      {"plain", QStringLiteral("just text with https://example.org/x and @bob")},
      {"text", textMessage(QStringLiteral("hi"))},
      {"text_full", text},
      {"poll", poll},
      {"poll_single", single},
      {"event", event},
      {"game", game},
      {"vote", voteMessage(p, {2, 0})},
      {"rsvp", rsvpMessage(e, QStringLiteral("maybe"))},
      {"game_move", gameMove(g, 4)},
      {"reaction", reaction(m, QStringLiteral("\u2764\ufe0f"), true)},
      {"reaction_off", reaction(QStringLiteral("#42"), QStringLiteral("x"), false)},
      {"edit", editMessage(m, QStringLiteral("edited @bob"), {2})},
      {"edit_plain", editMessage(m, QStringLiteral("edited"), {})},
      {"delete", deleteMessage(m)},
      {"pin", pinMessage(m, true)},
      {"unpin", pinMessage(QStringLiteral("#42"), false)},
      {"resync", kOwn + QStringLiteral("{\"t\":\"rs\"}")},
      {"sys", kOwn + QStringLiteral("{\"t\":\"sys\",\"b\":\"A message from them couldn't be "
                                    "decrypted on this device.\"}")},
      {"unknown_kind", kOwn + QStringLiteral("{\"t\":\"later\",\"k\":\"abcdefghij\"}")},
      {"hook", kHook + QStringLiteral("{\"b\":\"build passed\",\"n\":\"CI\",\"id\":7}")},
      {"hook_defaults", kHook + QStringLiteral("{}")},
      {"nested", kOwn + QStringLiteral("{\"t\":\"m\",\"k\":\"k\",\"b\":\"x\",\"x\":") +
                     QStringLiteral("[").repeated(31) + QStringLiteral("]").repeated(31) + u'}'},
      {"long_body",
       textMessage(QString(600000, u'a') + QStringLiteral(" https://example.org"), full)},
      {"long_brackets", textMessage(QStringLiteral("([{").repeated(100000))},
  };
  for (const auto& [name, value] : every)
    put_text(envelopes, name, value);

  // A conversation applying every control, in channel and direct form.
  const QString reply = [&] {
    // The reply both belongs to the thread of the text message and answers it. It is kept in a
    // variable because the conversation later deletes it by its own key.
    TextOptions inThread;
    inThread.thread = m;
    inThread.replyTo = m;
    return textMessage(QStringLiteral("in the thread"), inThread);
  }();
  // Order matters: items come before the controls that name them, and the deletions come last, so
  // the reactions, edits and pin meet an item that still exists. Some controls are odd on purpose:
  // the vote {1, 1, 0, 5} repeats a choice and names one beyond the poll's three options (0 to 2),
  // another vote is empty, and author 1 edits a text sent by author 0.
  const std::vector<QByteArray> conversation = {
      raw(true, 0, text),
      raw(true, 0, poll),
      raw(true, 1, event),
      raw(true, 2, game),
      raw(true, 1, reply),
      raw(true, 1, voteMessage(p, {1, 1, 0, 5})),
      raw(true, 2, voteMessage(p, {})),
      raw(true, 3, rsvpMessage(e, QStringLiteral("yes"))),
      raw(true, 2, gameMove(g, 4)),
      raw(true, 3, gameMove(g, 0)),
      raw(true, 2, gameMove(g, 1)),
      raw(true, 4, reaction(m, QStringLiteral("\U0001F602"), true)),
      raw(true, 4, reaction(QStringLiteral("#101"), QStringLiteral("x"), true)),
      raw(true, 0, editMessage(m, QStringLiteral("edited"), {3})),
      raw(true, 1, editMessage(m, QStringLiteral("not theirs"), {})),
      raw(true, 0, pinMessage(m, true)),
      raw(true, 1, kHook + QStringLiteral("{\"b\":\"deploy\",\"n\":\"CI\",\"id\":3}")),
      raw(true, 1, kOwn + QStringLiteral("{\"t\":\"sys\",\"b\":\"locked\"}")),
      raw(true, 1, kOwn + QStringLiteral("{\"t\":\"rs\"}")),
      raw(true, 1, QStringLiteral("plain")),
      raw(true, 1, QString(), true),
      raw(false, 2, textMessage(QStringLiteral("direct"))),
      raw(false, 3, reaction(QStringLiteral("#i0"), QStringLiteral("y"), true)),
      raw(true, 1, deleteMessage(keyOf(reply))),
      raw(true, 0, deleteMessage(m)),
  };
  put_bytes(root / "fold", "conversation", joined(conversation));
  std::vector<QByteArray> busy;
  // Each round adds an item and a reaction to it, 2000 messages in all. The item is written once
  // and kept, since the reaction needs the key inside that same text.
  for (int i = 0; i < 1000; ++i) {
    const QString item = textMessage(QStringLiteral("message %1").arg(i));
    busy.push_back(raw(true, i % 5, item));
    // The offset makes the reacting author differ from the item's author in each round: for i = 4
    // the item is from 4 and the reaction from 0.
    busy.push_back(raw(true, (i + 1) % 5, reaction(keyOf(item), QStringLiteral("+"), true)));
  }
  // Builds 2003 choices that hold only the values 0, 1 and 2, a vote far longer than the poll has
  // options and almost wholly made of repeats.
  QList<int> all;
  for (int i = 0; i < 3; ++i)
    all << i;
  for (int i = 0; i < 2000; ++i)
    all << i % 3;
  // The poll has to precede its vote here as well, because this file is a conversation of its own.
  busy.push_back(raw(true, 0, poll));
  busy.push_back(raw(true, 1, voteMessage(p, all)));
  put_bytes(root / "fold", "long_conversation", joined(busy));

  // JSON names keep their quotes so that one insertion gives a whole token; words like "media:
  // leave the quote open for what follows. The last number is 2 to the power of 64, one more than
  // an unsigned 64-bit integer can hold.
  put_dict(root / "envelope.dict", {"\x01ovc{\"t\":\"",
                                    "\x01ovh{",
                                    "\"t\"",
                                    "\"k\"",
                                    "\"b\"",
                                    "\"to\"",
                                    "\"o\"",
                                    "\"multi\"",
                                    "\"q\"",
                                    "\"ti\"",
                                    "\"fw\"",
                                    "\"lp\"",
                                    "\"st\"",
                                    "\"th\"",
                                    "\"r\"",
                                    "\"m\"",
                                    "\"a\"",
                                    "\"u\"",
                                    "\"d\"",
                                    "\"s\"",
                                    "\"i\"",
                                    "\"n\"",
                                    "\"mt\"",
                                    "\"id\"",
                                    "\"key\"",
                                    "\"w\"",
                                    "\"h\"",
                                    "\"e\"",
                                    "\"on\"",
                                    "\"g\"",
                                    "\"ttt\"",
                                    "\"title\"",
                                    "\"when\"",
                                    "\"where\"",
                                    "\"ev\"",
                                    "\"p\"",
                                    "\"v\"",
                                    "\"rsvp\"",
                                    "\"gm\"",
                                    "\"x\"",
                                    "\"pin\"",
                                    "\"rs\"",
                                    "\"sys\"",
                                    "\"yes\"",
                                    "\"maybe\"",
                                    "\"no\"",
                                    "\"media:",
                                    "\"http://",
                                    "\"https://",
                                    "#i0",
                                    "#42",
                                    "true",
                                    "false",
                                    "null",
                                    "1e308",
                                    "-0.5",
                                    "18446744073709551616"});
}

void mods_seeds(const fs::path& root) {
  const fs::path dir = root / "mods";
  // The adjacent literals join into one source, and a line ends only where \n is written, so some
  // statements share a line. Backslashes are escaped twice, once for C++ and once for the mod's
  // own strings: \\n here reaches the mod reader as \n.
  const QString full = QStringLiteral(
      "// every statement\n"
      "name \"Seed\"\n"
      "theme \"Paper\" { background #fff accent #f5a text #123456 }\n"
      "theme \"Night\" {\n  sidebar #101010\n  rail #202020; raised #303030 input #404040\n"
      "  border #505050 muted #606060 faint #707070\n}\n"
      "# a comment\n"
      "ringtone \"Bell\" \"E5 G5 C6:2 - Bb3:4 c#4\"\n"
      "command shrug \"\u00af\\\\_(\u30c4)_/\u00af\"  command \"Wave\" \"hi\\nthere \\\"you\\\"\"\n"
      "replace \"teh\" \"the\"\n"
      "on message {\n"
      "  if mentions me or (is dm and not has attachment) { highlight #ff4444 tag \"me\" notify }\n"
      "  if text matches \"(hello|hi)( \\\\w+)*\" { hide silence }\n"
      "  if from is \"@alice\" and channel is \"#general\" and server is \"Den\" { tag \"x\" }\n"
      "  if text contains \"a\" or text starts with \"b\" or text ends with \"c\" or text is \"d\" "
      "{ }\n"
      "}\n"
      "on send { if is dm { prefix \">\" suffix \"<\" upper lower replace \"a\" \"b\" } }\n");
  const QString message = QStringLiteral("hello there @alice /shrug a teh");
  // Joins source, a NUL, one flags byte and the message. The flags byte is found by its position
  // right after the first NUL, so the source itself must not contain one.
  const auto withMessage = [](const QString& source, char flags, const QString& text) {
    QByteArray out = source.toUtf8();
    out += '\0';
    out += flags;
    out += text.toUtf8();
    return out;
  };
  put_bytes(dir, "every_statement", withMessage(full, 5, message));
  // Flags 0 puts two NUL bytes in a row, the separator and then the flags. The message calls the
  // command shrug in capitals, with spaces around it and a line break inside.
  put_bytes(dir, "command", withMessage(full, 0, QStringLiteral("  /SHRUG oh\nwell ")));
  // Without a NUL there is no flags byte and no message: the whole input is source.
  put_text(dir, "source_only", full);
  // The pattern opens a group and never closes it, so it is not a valid regular expression.
  put_text(dir, "errors", QStringLiteral("on message { if text matches \"(\" { } }"));
  // The 32 opening and 32 closing brackets must stay equal in number for the condition to be well
  // formed. As 32 negations are an even count, they cancel out and leave "is dm".
  put_text(dir, "deep",
           QStringLiteral("on message { if ") + QStringLiteral("not (").repeated(32) +
               QStringLiteral("is dm") + QString(32, u')') + QStringLiteral(" { tag \"deep\" } }"));
  QString many = QStringLiteral("name \"Many\"\non message {\n");
  // arg() fills each %1 of the rule with the same number. For i = 1 the message "w1 w1 w1 x"
  // contains w1, while the pattern ^(w1 ?)+$ fails at the final x after repeating over the rest,
  // the case in which nested repeats backtrack.
  for (int i = 0; i < 400; ++i)
    many += QStringLiteral(
                "  if text contains \"w%1\" or text matches \"^(w%1 ?)+$\" { tag \"t%1\" }\n")
                .arg(i);
  many += QStringLiteral("}\non send {\n");
  // Each rule's replacement again consists of the letter it looks for. Applied one after another,
  // the rules would multiply the text 40 times over.
  for (int i = 0; i < 40; ++i)
    many += QStringLiteral("  if text contains \"x\" { replace \"x\" \"xxxxxxxxxxxxxxxx\" }\n");
  many += QStringLiteral("}\n");
  put_bytes(dir, "many_rules", withMessage(many, 4, QStringLiteral("w1 w1 w1 x")));
  // Grows from 5 characters by 2 at a time and stops at 900001. The text fits the pattern
  // (hello|hi)( \w+)* of the full mod, with 449998 repeats of its second group.
  QString words = QStringLiteral("hello");
  while (words.size() < 900000)
    words += QStringLiteral(" w");
  put_bytes(dir, "long_message", withMessage(full, 4, words));

  // The words hold single tokens, escapes and patterns with nested repeats or back references. The
  // last one is a separator with flags byte 5, as withMessage() writes them; it needs the sv
  // suffix, since a plain literal starting with NUL would be taken as empty.
  put_dict(
      root / "mods.dict",
      {"name",      "theme",      "ringtone", "command", "replace", "on",       "message",
       "send",      "if",         "or",       "and",     "not",     "mentions", "me",
       "has",       "attachment", "is",       "dm",      "text",    "contains", "starts",
       "ends",      "with",       "matches",  "from",    "channel", "server",   "highlight",
       "tag",       "notify",     "silence",  "hide",    "prefix",  "suffix",   "upper",
       "lower",     "background", "sidebar",  "rail",    "raised",  "input",    "border",
       "muted",     "faint",      "accent",   "#ff4444", "#fff",    "//",       "\\\"",
       "\\n",       " { ",        " } ",      "(",       ")",       "E5:2",     "C#4",
       "Bb3",       "-:4",        "(a+)+$",   "[^]",     "\\u0041", "\\x42",    "(?<n>a)\\k<n>",
       "\x00\x05"sv});
}

void signal_seeds(const fs::path& root) {
  const fs::path dir = root / "call_signal";
  const QString call = QStringLiteral("0123456789abcdef01234567");
  const QString sid = QStringLiteral("89abcdef0123456789abcdef");
  const QString to = QStringLiteral("fedcba9876543210fedcba98");
  // Fills only what the kinds have in common. Fields a seed does not set afterwards keep their
  // defaults, so the seeds also show signals with absent parts.
  const auto make = [&](const QString& t) {
    CallSignal s;
    s.t = t;
    s.call = call;
    s.sid = sid;
    return s;
  };
  namespace k = signal_kind;
  CallSignal ring = make(k::ring);
  ring.video = true;
  CallSignal busy = make(k::busy);
  busy.toSid = to;
  CallSignal accept = make(k::accept);
  accept.toSid = to;
  CallSignal taken = make(k::taken);
  taken.by = to;
  CallSignal decline = make(k::decline);
  decline.toSid = to;
  CallSignal end = make(k::end);
  CallSignal offer = make(k::offer);
  // Session descriptions end their lines with carriage return and line feed, hence the \r\n
  // throughout.
  offer.sdp = QStringLiteral("v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n");
  CallSignal answer = make(k::answer);
  // Copies the offer's description, so the offer has to be filled in before this line.
  answer.sdp = offer.sdp;
  answer.toSid = to;
  CallSignal ice = make(k::ice);
  ice.c = QStringLiteral("candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host");
  ice.m = QStringLiteral("0");
  ice.i = 0;
  // The same kind as the one above but with no candidate fields set, so both forms of it are
  // seeded.
  CallSignal iceBare = make(k::ice);
  CallSignal state = make(k::state);
  state.muted = true;
  state.video = true;
  CallSignal room = make(k::state);
  // Replaces the hexadecimal call id from make() with the id of a room, the other form a call id
  // takes here.
  room.call = roomCallId(42);
  // A kind that is not among the named ones, as a reader would meet it from a device that knows
  // more kinds.
  CallSignal other = make(QStringLiteral("later"));
  const std::vector<std::pair<std::string, CallSignal>> every = {
      {"ring", ring},       {"busy", busy},        {"accept", accept}, {"taken", taken},
      {"decline", decline}, {"end", end},          {"offer", offer},   {"answer", answer},
      {"ice", ice},         {"ice_bare", iceBare}, {"state", state},   {"room_state", room},
      {"other", other}};
  for (const auto& [name, signal] : every)
    put_text(dir, name, signal.encode());
  CallSignal large = make(k::offer);
  // The description holds nothing but these 2000 candidate lines. Ports run from 50000 to 51999
  // and stay below the limit of 65535. Chaining arg() works because the first number inserted
  // cannot contain a new place marker.
  for (int i = 0; i < 2000; ++i)
    large.sdp += QStringLiteral("a=candidate:%1 1 udp 2122260223 127.0.0.1 %2 typ host\r\n")
                     .arg(i)
                     .arg(50000 + i);
  put_text(dir, "large_offer", large.encode());
  // The two long integers lie one step outside the signed 32-bit range, above its maximum and
  // below its minimum. "room: has no closing quote, so a number can follow it.
  put_dict(root / "signal.dict",
           {"\"t\"",      "\"call\"",   "\"sid\"",     "\"to_sid\"",  "\"video\"", "\"muted\"",
            "\"by\"",     "\"sdp\"",    "\"c\"",       "\"m\"",       "\"i\"",     "\"ring\"",
            "\"busy\"",   "\"accept\"", "\"taken\"",   "\"decline\"", "\"end\"",   "\"offer\"",
            "\"answer\"", "\"ice\"",    "\"state\"",   "\"room:",     "true",      "false",
            "null",       "2147483648", "-2147483649", "1e308"});
}

// A WAVE header of the given form before `data` bytes of samples, with a
// chunk the reader skips (odd-sized, so padded) between "fmt " and "data".
QByteArray handMadeWave(quint16 channels, quint32 rate, quint32 dataBytes) {
  QByteArray out;
  // WAVE stores numbers low byte first: 44100 is 0xAC44 and is written as 44 AC.
  const auto le16 = [&](quint16 v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
  };
  const auto le32 = [&](quint32 v) {
    for (int i = 0; i < 4; ++i)
      out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  out += "RIFF";
  // Counts everything after this field: 36 for "WAVE", the format chunk and the data chunk's
  // header, 8 + 3 + 1 for the extra chunk with its padding, then the samples. With 4000 bytes of
  // samples it is 4048, and the file is 8 longer. Changing a chunk means changing this sum.
  le32(36 + 8 + 3 + 1 + dataBytes);
  out += "WAVEfmt ";
  le32(16);
  // Format 1 is uncompressed PCM. The fields after it must agree with each other: at 44100 Hz in
  // stereo with 16-bit samples, a frame takes 4 bytes and a second 176400.
  le16(1);
  le16(channels);
  le32(rate);
  le32(rate * 2 * channels);
  le16(static_cast<quint16>(2 * channels));
  le16(16);
  out += "LIST";
  // The length says 3 although 4 bytes follow, as the padding byte is not counted. A reader that
  // skips only 3 would look for the next chunk one byte too early.
  le32(3);
  // The explicit length keeps the final NUL, which is the padding; without it the array would end
  // after "abc".
  out += QByteArray("abc\0", 4);
  out += "data";
  le32(dataBytes);
  // A fixed pattern, so the seed is the same on each run; values wrap at 256, making byte 37 (259)
  // a 3. No padding follows the samples, so dataBytes should be even, and a whole number of
  // frames.
  for (quint32 i = 0; i < dataBytes; ++i)
    out += static_cast<char>(i * 7);
  return out;
}

void wave_seeds(const fs::path& root) {
  const fs::path dir = root / "wave";
  // The first byte tells the target how to take the rest: the seeds put 0 before WAVE bytes and 1
  // before the text of a tune.
  const auto selected = [](char selector, const QByteArray& bytes) {
    return QByteArray(1, selector) + bytes;
  };
  put_bytes(dir, "voice", selected(0, bellWav(builtInTune(false))));
  put_bytes(dir, "video", selected(0, bellWav(builtInTune(true))));
  put_bytes(dir, "stereo", selected(0, handMadeWave(2, 44100, 4000)));
  // The header takes 56 bytes, so 2944 bytes of samples remain while the length fields still
  // promise 4000.
  put_bytes(dir, "truncated", selected(0, handMadeWave(1, 8000, 4000).left(3000)));
  put_bytes(dir, "tune", selected(1, QByteArray("E5 G5 C6:2 - bb3:4 C#4")));
  // Nothing but rests, so the tune has length but no note.
  put_bytes(dir, "tune_rests", selected(1, QByteArray("- -:2")));
  put_bytes(dir, "tune_long", selected(1, QByteArray("C7:4 ").repeated(32)));
  // Words with NUL bytes carry the sv suffix, as a plain literal would be cut at the first one.
  // The sample rates are in file order: 22 56 is 22050 and 44 AC is 44100.
  put_dict(root / "wave.dict", {"RIFF", "WAVE", "fmt ", "data", "LIST", "\x10\x00\x00\x00"sv,
                                "\x01\x00"sv, "\x02\x00"sv, "\x10\x00"sv, "\x22\x56\x00\x00"sv,
                                "\x44\xac\x00\x00"sv, "\xff\xff\xff\xff", "C#4", "Bb3:4", "-"});
}

void link_seeds(const fs::path& root) {
  const fs::path dir = root / "app_links";
  put_text(dir, "invite", QStringLiteral("veyra://invite/abc123XYZ"));
  put_text(dir, "add", QStringLiteral("veyra://add/alice.b_c-d"));
  // The link target splits its input at line feeds, so this one seed is a whole command line. It
  // mixes proper links with other arguments, a scheme in capitals, dots as a name, a user and a
  // port in the address, an escaped slash and a foreign scheme.
  put_text(dir, "arguments",
           QStringLiteral("orvek_connect\n--minimized\nveyra://invite/x/y?z=1#f\nVEYRA://ADD/bob\n"
                          "veyra://add/..\nveyra://user:pw@add/x\nveyra://add:80/x\n"
                          "veyra://invite/%2F\nhttps://example.org/"));
  // One segment of 600 letters, to meet the bounds on the length of a value and of a link.
  put_text(dir, "long", QStringLiteral("veyra://invite/") + QString(600, u'a'));
  // The line feed is a word of its own because it starts a new argument in this target.
  put_dict(root / "links.dict",
           {"veyra://", "invite", "add", "/", "?", "#", "@", ":", "%2e", "..", "\n"});
}

}  // namespace

// Each group puts its seeds into a directory per target and its dictionary directly under root.
// The groups share no data and can run in any order, but within each one the seeds come before the
// dictionary, because writing them is what creates root. Files already there under other names are
// left in place.
void app_seeds(const fs::path& root) {
  content_seeds(root);
  mods_seeds(root);
  signal_seeds(root);
  wave_seeds(root);
  link_seeds(root);
}

}  // namespace vel::fuzz
