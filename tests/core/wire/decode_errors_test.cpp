// What the decoders make of every form a sender may use: the exact error text
// of each failure (and its kind), and the value of each accepted edge case.
// Inputs are written in a small notation (see in()); the deep nestings are
// built by code.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/wire/frame.hpp"
#include "core/wire/records.hpp"
#include "core/wire/server_msg.hpp"

namespace vel::wire {

// A one-variant enum: the only way to see the unknown-variant text with a single name.
enum class Solo : std::uint8_t { Only };
// Solo covers the shortest of the three ways the expected names are spelled in the unknown-variant
// text. One name stands alone, as in "expected `Only`"; two are joined by "or", as in "`Text` or
// `Divider`" for ChannelKind; three or more follow "one of" with commas, as for FriendState.
VEL_WIRE_ENUM(Solo, "Solo", "Only");

namespace {

// ------------------------------------------------------------------ inputs

// Bytes from a compact notation: hex pairs; "abc" is a fixstr holding abc
// (header and bytes); 'abc' is the bytes of abc alone (for bin payloads).
Bytes in(std::string_view s) {
  // The notation has rules that a new row must keep. An opened quote is closed by the same
  // character, the two digits of a hex pair stand together without a space, and text in double
  // quotes is at most 31 bytes long, because its length has to fit in the one-byte fixstr header.
  // Longer text is written with its own header and single quotes, as in d9 20 'abc'.
  Bytes out;
  // Gives the value of one hex digit in either letter case, or -1 for another character. For the
  // pair d9 the two calls give 13 and 9, and 13 * 16 + 9 is 217, the byte 0xd9.
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') {
      return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
      return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
      return c - 'A' + 10;
    }
    return -1;
  };
  // The loop header has no increment because each branch moves i by the width of what it read: one
  // for a separator, past the closing quote for a text, two for a hex pair. A new branch must
  // advance i as well, or the loop does not end.
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    // Blanks and newlines separate items only when met here, between items. Inside quotes they are
    // part of the text, so " a " in double quotes becomes a3 20 61 20, which the row "text
    // unchanged" relies on.
    if (c == ' ' || c == '\n') {
      ++i;
    } else if (c == '"' || c == '\'') {
      // The search looks for the same quote character that opened the text, so the other kind of
      // quote may stand inside it. It starts at i + 1 because at i it would find the opening quote
      // itself. There is no escape for a quote; a text holding one is written in hex, as in a3 0a
      // 22 09.
      const std::size_t end = s.find(c, i + 1);
      // The length is counted without the two quotes. For "id" starting at i = 0 the closing quote
      // is at end = 3, so the text has 3 - 0 - 1 = 2 characters; for an empty text end is 1 and
      // the length is 0.
      const std::string_view text = s.substr(i + 1, end - i - 1);
      if (c == '"') {
        // A fixstr header is 0xa0 with the length in its low five bits: "id" gives a2 69 64 and ""
        // gives a0. With single quotes this step is left out, so a row can put a bin or str8
        // header before the text, or a header whose length is deliberately wrong, as in a5 'he'.
        out.push_back(static_cast<std::uint8_t>(0xa0 | text.size()));
      }
      out.insert(out.end(), text.begin(), text.end());
      // Continuing after the closing quote matters: at the quote itself the next round would take
      // it for the start of a new text.
      i = end + 1;
    } else {
      // Two characters make one byte, the high half first. Nothing is interpreted here, so a row
      // can spell markers that no encoder would produce, such as the reserved c1 or a count that
      // the input does not fulfil.
      out.push_back(static_cast<std::uint8_t>(nibble(c) * 16 + nibble(s[i + 1])));
      i += 2;
    }
  }
  return out;
}

// Joins pieces of input, so a row can mix the notation with generated bytes, as in in("d7 01") +
// Bytes(8) for an extension header followed by eight zero bytes. The left operand is taken by
// value: in a chain of several + the temporary result is moved in and extended, which matters
// little for short rows but saves copies of the deep nestings.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// n arrays, each holding the next; the innermost holds `core` (empty by default).
Bytes nested_arrays(std::size_t n, const Bytes& core = {}) {
  // Each 0x91 is the header of an array with one element, so a run of them nests without closing
  // bytes. nested_arrays(3) is 91 91 90, and nested_arrays(3, in("d4 01 00")) is 91 91 91 d4 01
  // 00. n must be at least 1, since the last header is addressed below.
  Bytes out(n, 0x91);
  if (core.empty()) {
    // The last header is replaced, not followed by one more, so the total stays at n arrays. As an
    // empty array it needs no element, which makes the input complete; with 0x91 there the decoder
    // would run into the end of the input instead of the depth limit being tested.
    out.back() = 0x90;
    return out;
  }
  // With a core the n arrays stay as they are and the core is the single element of the last one.
  // It therefore sits one level deeper than the arrays, and the depth rows pass one array fewer
  // when the core is itself a container.
  return out + core;
}

// n maps of one entry (key 0), each holding the next; the innermost is empty.
Bytes nested_maps(std::size_t n) {
  // For n = 3 the bytes are 81 00 81 00 80. The key comes before the nested value in each entry,
  // so unlike the arrays a level takes two bytes, and the key 0 must be read or skipped before the
  // next level is entered.
  Bytes out;
  // Counting from 1 leaves out the innermost map, which is the 0x80 added after the loop. That
  // keeps the total at n maps; for n = 1 the loop does nothing and the result is one empty map.
  for (std::size_t i = 1; i < n; ++i)
    out.insert(out.end(), {0x81, 0x00});
  out.push_back(0x80);
  return out;
}

// --------------------------------------------------------------- targets

// What a decode came to: an error with its kind, or a value.
struct Outcome {
  // Besides these two forms, judge writes a sentence starting with "decoded to" when a value came
  // out that the row did not want. No row expects such a text, so the comparison in the test fails
  // and its message shows the decoded value.
  std::string text;  // the error text, or kDecodes
  // Filled in only when decoding failed. It is empty both for an accepted input and for a value
  // the row did not want, so it must be checked before it is read.
  std::optional<DecodeErrorKind> kind;
};

// Stands in the expected column of rows whose input is accepted. It shares the column with the
// error texts, so it has to remain a word that is not itself the text of a decoding error.
constexpr std::string_view kDecodes = "decodes";

using Target = std::function<Outcome(std::span<const std::uint8_t>)>;

// Picks the entry point for T. A frame and a local store have decode functions of their own, and
// the rows for those two types go through them; the other types, from plain integers to single
// records, use the general decode<T>. The three return the same Result form, so judge need not
// know which one ran.
template <class T>
Result<T, DecodeError> run(std::span<const std::uint8_t> b) {
  // The choice is made at compile time, and the branches not taken are not instantiated for this
  // T. With a plain if, each branch would have to compile for each type, and returning a frame's
  // Result where a text's Result is due would not.
  if constexpr (std::is_same_v<T, ServerFrame>) {
    return decode_server_frame(b);
  } else if constexpr (std::is_same_v<T, LocalStore>) {
    return decode_local_store(b);
  } else {
    return decode<T>(b);
  }
}

// Turns a decode result into the text that the test compares. A failure is reported as it is, even
// when the row gave an expected value, so the row's text column decides whether that failure was
// right. Of the successes, only a value equal to the expected one becomes kDecodes; the other two
// forms print what was decoded.
template <class T>
Outcome judge(Result<T, DecodeError> r, const std::optional<T>& expected) {
  if (!r) {
    return {r.error().text, r.error().kind};
  }
  // Written with == and a negation, so a type in the tables needs no more than operator== and
  // to_diagnostic. Both values go into the text, since the types may be large and the difference a
  // single field.
  if (expected && !(*r == *expected)) {
    return {"decoded to " + to_diagnostic(*r) + " instead of " + to_diagnostic(*expected), {}};
  }
  // An empty expected means that the row wants a failure. When T is itself an optional, a wanted
  // nil arrives as a filled outer optional around an empty one, so "must give no value" and "must
  // fail" remain different cases.
  if (!expected) {
    return {"decoded to " + to_diagnostic(*r), {}};
  }
  return {std::string(kDecodes), {}};
}

// Decoding as T must fail (the row gives the text).
template <class T>
Target as() {
  // Passing std::nullopt makes judge report a success as "decoded to ...", which matches no row. A
  // row built with this overload can therefore pass only by failing with its exact text; combined
  // with kDecodes it could never pass.
  return [](std::span<const std::uint8_t> b) {
    return judge<T>(run<T>(b), std::nullopt);
  };
}

// Decoding as T must give exactly `expected`.
template <class T>
Target as(T expected) {
  // The value is moved into the closure because the Target outlives this call: rows are built
  // first, moved into one list, and run much later. std::function requires what it holds to be
  // copyable, so T must be copyable too.
  return [expected = std::move(expected)](std::span<const std::uint8_t> b) {
    return judge<T>(run<T>(b), expected);
  };
}

// Decoding as T with a nesting budget other than the default.
template <class T>
Target as_with_budget(int budget) {
  // Works on a Reader directly, since run has no way to pass a budget. Small budgets let a row
  // reach the limit with two or three bytes of input instead of a thousand nested containers, and
  // so show which of two possible errors is reported first.
  return [budget](std::span<const std::uint8_t> b) {
    try {
      // read_value reports failure by throwing DecodeError, where the entry points used by run
      // return it in a Result. The whole use of the Reader stays inside the try, and the handler
      // below puts text and kind into the same Outcome that judge would give.
      Reader r(b, budget);
      T out{};
      read_value(r, out);
      // No expected value can be given here, so a successful decode is reported as "decoded to
      // ..." and fails the row. Rows with a budget are for refused inputs only; an accepted one
      // would need an overload that takes a value.
      return judge<T>(out, std::nullopt);
    } catch (const DecodeError& e) {
      return Outcome{e.text, e.kind};
    }
  };
}

// Skipping one value of any form, as for the value of an unknown key.
Target skipped() {
  // There is no type and no value to compare here, so reaching the end without an exception is the
  // success. The Reader is made with its default budget, which is what the rows with 1023 and 1024
  // nested containers measure.
  return [](std::span<const std::uint8_t> b) {
    try {
      Reader r(b);
      r.skip_value();
      return Outcome{std::string(kDecodes), {}};
    } catch (const DecodeError& e) {
      return Outcome{e.text, e.kind};
    }
  };
}

// The kind that goes with an error text.
DecodeErrorKind kind_of(std::string_view text) {
  // Derives the expected kind from the expected text, so the rows need not state both and cannot
  // contradict themselves. Most texts end in a variable part, such as a marker name or a byte
  // index, and are matched by their beginning. substr shortens the range when the text is shorter
  // than the prefix, so a short text simply does not match.
  auto starts = [&](std::string_view p) {
    return text.substr(0, p.size()) == p;
  };
  // A missing marker and missing data are different kinds. Empty input fails with this one,
  // because the first byte of a value could not be read; cd 01 has its marker but lacks one of the
  // two bytes after it, and is a DataRead.
  if (starts("IO error while reading marker: ")) {
    return DecodeErrorKind::MarkerRead;
  }
  // The prefix ends before the reason, so it covers both kDataShort and kDataEof. The two differ
  // in text but have the same kind.
  if (starts("IO error while reading data: ")) {
    return DecodeErrorKind::DataRead;
  }
  if (starts("wrong msgpack marker ")) {
    return DecodeErrorKind::WrongMarker;
  }
  // Belongs to arrays with too many elements and to maps around a variant that do not have exactly
  // one entry. An array that is too short has a text beginning with "invalid length" and falls
  // through to Message, so the two directions of a wrong length differ in kind as well as in
  // words.
  if (starts("array had incorrect length, expected ")) {
    return DecodeErrorKind::LengthMismatch;
  }
  // Raised for str values. A bin that is read as text and is not UTF-8 gets "invalid value: byte
  // array, expected a string", which is a Message.
  if (starts("string found to be invalid utf8: ")) {
    return DecodeErrorKind::InvalidUtf8;
  }
  // Compared as a whole, because this text has no variable part.
  if (text == "depth limit exceeded") {
    return DecodeErrorKind::DepthLimit;
  }
  // What remains are complaints about content that could be read but does not fit: wrong type,
  // value out of range, too few elements, a missing or repeated field, an unknown variant or an
  // index past the last variant. A new family of texts with its own kind needs a branch above, or
  // its rows will expect Message.
  return DecodeErrorKind::Message;
}

// ----------------------------------------------------------- expectations

constexpr std::string_view kMarkerEof =
    "IO error while reading marker: failed to fill whole buffer";
// For data of a size fixed by the marker: the bytes of a number, or a length or count field. In cf
// 00 00 the marker calls for eight bytes and two are there.
constexpr std::string_view kDataShort = "IO error while reading data: failed to fill whole buffer";
// For a payload whose length was read successfully but is larger than the rest of the input. In a5
// 'he' the header claims five bytes and two remain.
constexpr std::string_view kDataEof = "IO error while reading data: unexpected end of file";
// Has no position or count in it, so rows that go one level too deep and rows that go far beyond
// would read the same. The depth rows therefore come in pairs, one at the last level that is
// accepted and one just past it.
constexpr std::string_view kDepth = "depth limit exceeded";

// The message names in index order, as the unknown-variant error lists them.
// clang-format off
const std::vector<std::string_view> kServerMsgNames = {
    "Ok", "Error", "Registered", "LoggedIn", "KeyBundle", "Identity", "ServerCreated",
    "ChannelCreated", "ChannelInfo", "ChannelKeys", "History", "Profile", "User", "AuthConfig",
    "SignedIn", "Servers", "Members", "RoleCreated", "Invite", "Joined", "ChannelOverrides", "Bans",
    "AuditLog", "Invites", "Directory", "WebhookCreated", "Webhooks", "BotCreated", "Blocks",
    "MomentsChannel", "Moments", "CallSignal", "VoiceRoom", "VoiceRooms", "IceServers",
    "ActivityChanged", "Activities", "Admin", "AccountBanned", "Leaderboard", "MediaUploaded",
    "Media", "Privacy", "PartStored", "Statuses", "Pins", "Part", "Friends", "LinkPreview",
    "Emojis", "DmThread", "DmSent", "DmThreads", "DmHistory", "KeyBackup", "DmMessage",
    "FriendsChanged", "PinsChanged", "MessageDeleted", "Typing", "PresenceChanged",
    "ProfileChanged", "ServerChanged", "Dm", "ChannelMessage", "RotationRequired", "KeysNeeded",
    "KeysAvailable", "ChannelGranted"};
// clang-format on

std::string one_of(const std::vector<std::string_view>& names) {
  // Builds the list form used for three or more names, each in backticks: for A, B and C the
  // result is "one of `A`, `B`, `C`". Enums with one or two names use other wording, and their
  // rows spell it out.
  std::string t = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The comma goes before each name but the first, so none is left at the end.
    if (i) {
      t += ", ";
    }
    t.append("`").append(names[i]).append("`");
  }
  return t;
}

// The given name is inserted as the error shows it, not as the sender wrote it: for a bin name
// with a broken byte the caller passes the replacement character U+FFFD in its place. A message
// added to the protocol changes kServerMsgNames and also the "< 69" in the index rows, since that
// number is the length of the list.
std::string unknown_server_msg(std::string_view given) {
  return "unknown variant `" + std::string(given) + "`, expected " + one_of(kServerMsgNames);
}

// Status and Presence share their first three names and differ in the fourth, Offline against
// Invisible. The rows give each enum the other's fourth name to show that the two lists are not
// mixed up.
const std::string kStatusNames = "one of `Online`, `Idle`, `DoNotDisturb`, `Offline`";
const std::string kPresenceNames = "one of `Online`, `Idle`, `DoNotDisturb`, `Invisible`";
// In index order, as the rows use them: Users is index 1 and Done is index 3. Done is the one
// reply without content, which is why it alone is accepted as a bare name.
const std::string kReplyNames = "one of `Overview`, `Users`, `Servers`, `Done`";

// A complete SignedIn content without its two defaulted flags, and the value it gives.
constexpr std::string_view kSignedIn =
    R"(84 "user" 05 "handle" "bob" "token" "t" "new_account" c3)";
// The fixed values are those spelled in kSignedIn: user 5, handle "bob", token "t", new_account
// true. The two defaults are what the decoder must supply when the flags are absent, so
// signed_in() serves the map with four entries and the array of four, signed_in(true) the array of
// five, and signed_in(false, true) the array of six.
server_msg::SignedIn signed_in(bool has_backup = false, bool identity_kept = false) {
  return server_msg::SignedIn{5, "bob", "t", true, has_backup, identity_kept};
}

// A complete CachedMessage map and its value.
constexpr std::string_view kCached = R"(84 "id" 01 "from" 02 "text" "hi" "sent_at_ms" 03)";
// Each numeric field has a different number, so a decoder that mixed up two fields, for instance
// when the keys arrive in reverse order or as indexes, would give a value that differs from this
// one.
const CachedMessage kCachedValue{1, 2, "hi", 3};

// The other members keep their defaults, which are also what the decoder must leave when their
// keys are absent. Comparing whole stores thus checks as well that nothing was written to a member
// the input does not mention.
LocalStore store_with_dms(std::map<std::int64_t, std::vector<DmEntry>> dms) {
  LocalStore s;
  s.dms = std::move(dms);
  return s;
}
// Used for inputs that hold an empty dms map next to the channels. The dms member is left at its
// default here, so the comparison requires that an empty map in the input and an untouched member
// are the same value.
LocalStore store_with_channels(std::map<std::int64_t, std::vector<CachedMessage>> channels) {
  LocalStore s;
  s.channels = std::move(channels);
  return s;
}

// An empty re marks a frame that answers no request. Key absent and key nil both have to arrive as
// that empty value, so the rows for the two forms share this helper's first argument std::nullopt.
ServerFrame frame_of(std::optional<std::uint32_t> re, ServerMsg msg) {
  return {re, std::move(msg)};
}

// One row of the table. Target carries the type to decode as and, for an accepted input, the
// value; expected carries the text. The two have to agree: as<T>(value) goes with kDecodes,
// as<T>() with an error text.
struct DecodeCase {
  // Shown by the test when the row fails. The rows have no other label, so the words must be
  // enough to find the row again.
  std::string what;
  // Owns its bytes. The target is handed a span over them for the duration of the call, so the row
  // has to stay alive while it runs.
  Bytes input;
  Target target;
  std::string expected;  // the exact error text, or kDecodes
};

using I64 = std::int64_t;
using U32 = std::uint32_t;
using Needed = std::vector<std::pair<std::int64_t, std::int32_t>>;

// Integers of every width.
std::vector<DecodeCase> integer_cases() {
  // The name s marks the rows that must be accepted. What counts for an integer is its value, not
  // the width it was sent in: 5 is accepted as an int32 even when it arrives as uint64, and an
  // int8 holding 7 as a uint32. The limits of the target are tested on both sides, so INT64_MAX
  // sent as uint64 passes and 2^63 is refused.
  const std::string s(kDecodes);
  // Three error forms meet here. An integer out of range is printed with its value: d3 ff ff ff ff
  // 7f ff ff ff is -2147483649, one below the int32 minimum. Nil, booleans and floats are named as
  // an "invalid type" with their value, floats in decimal and with a decimal point even when
  // whole. Texts, bins, arrays, maps, extensions and the reserved byte are named by marker, and
  // the fix forms add their length, as in FixStr(31).
  return {
      {"int64 from int8", in("d0 05"), as<I64>(5), s},
      {"int64 from uint64 5", in("cf 00 00 00 00 00 00 00 05"), as<I64>(5), s},
      {"int64 min from int64", in("d3 80 00 00 00 00 00 00 00"), as<I64>(INT64_MIN), s},
      {"int64 max from uint64", in("cf 7f ff ff ff ff ff ff ff"), as<I64>(INT64_MAX), s},
      {"int64 from uint64 2^63", in("cf 80 00 00 00 00 00 00 00"), as<I64>(),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"int32 from uint64 5", in("cf 00 00 00 00 00 00 00 05"), as<std::int32_t>(5), s},
      {"int32 min", in("d2 80 00 00 00"), as<std::int32_t>(INT32_MIN), s},
      {"int32 from 2^31", in("ce 80 00 00 00"), as<std::int32_t>(),
       "invalid value: integer `2147483648`, expected i32"},
      {"int32 from -2^31-1", in("d3 ff ff ff ff 7f ff ff ff"), as<std::int32_t>(),
       "invalid value: integer `-2147483649`, expected i32"},
      {"uint32 max", in("ce ff ff ff ff"), as<U32>(0xffffffffU), s},
      {"uint32 from int8 holding 7", in("d0 07"), as<U32>(7), s},
      {"uint32 from -1", in("ff"), as<U32>(), "invalid value: integer `-1`, expected u32"},
      {"uint32 from 2^32", in("cf 00 00 00 01 00 00 00 00"), as<U32>(),
       "invalid value: integer `4294967296`, expected u32"},
      {"uint64 max", in("cf ff ff ff ff ff ff ff ff"), as<std::uint64_t>(UINT64_MAX), s},
      {"uint64 from -1", in("ff"), as<std::uint64_t>(),
       "invalid value: integer `-1`, expected u64"},
      {"uint8 from 256", in("cd 01 00"), as<std::uint8_t>(),
       "invalid value: integer `256`, expected u8"},
      {"int64 from nil", in("c0"), as<I64>(), "invalid type: unit value, expected i64"},
      {"int64 from true", in("c3"), as<I64>(), "invalid type: boolean `true`, expected i64"},
      {"int64 from false", in("c2"), as<I64>(), "invalid type: boolean `false`, expected i64"},
      {"int64 from float32", in("ca 3f c0 00 00"), as<I64>(),
       "invalid type: floating point `1.5`, expected i64"},
      {"int64 from float64", in("cb bf d0 00 00 00 00 00 00"), as<I64>(),
       "invalid type: floating point `-0.25`, expected i64"},
      {"a float64 is printed in decimal", in("cb 3f 1a 36 e2 eb 1c 43 2d"), as<I64>(),
       "invalid type: floating point `0.0001`, expected i64"},
      {"a float32 is printed in decimal", in("ca 38 d1 b7 17"), as<I64>(),
       "invalid type: floating point `0.0001`, expected i64"},
      {"a large float64 is printed in decimal", in("cb 44 15 af 1d 78 b5 8c 40"), as<I64>(),
       "invalid type: floating point `100000000000000000000.0`, expected i64"},
      {"an integral float keeps its decimal point", in("cb 40 00 00 00 00 00 00 00"), as<I64>(),
       "invalid type: floating point `2.0`, expected i64"},
      {"int64 from the one-character text x", in(R"("x")"), as<I64>(),
       "wrong msgpack marker FixStr(1)"},
      {"uint32 from an empty fixstr", in(R"("")"), as<U32>(), "wrong msgpack marker FixStr(0)"},
      {"uint32 from a fixstr of 31 bytes", in(R"("abcdefghijklmnopqrstuvwxyz01234")"), as<U32>(),
       "wrong msgpack marker FixStr(31)"},
      {"uint32 from str8", in("d9 01 'x'"), as<U32>(), "wrong msgpack marker Str8"},
      {"uint32 from str16", in("da 00 01 'x'"), as<U32>(), "wrong msgpack marker Str16"},
      {"uint32 from str32", in("db 00 00 00 01 'x'"), as<U32>(), "wrong msgpack marker Str32"},
      {"uint32 from bin8", in("c4 00"), as<U32>(), "wrong msgpack marker Bin8"},
      {"uint32 from bin16", in("c5 00 00"), as<U32>(), "wrong msgpack marker Bin16"},
      {"uint32 from bin32", in("c6 00 00 00 00"), as<U32>(), "wrong msgpack marker Bin32"},
      {"uint32 from an empty fixarray", in("90"), as<U32>(), "wrong msgpack marker FixArray(0)"},
      {"uint32 from a fixarray of 3", in("93 01 02 03"), as<U32>(),
       "wrong msgpack marker FixArray(3)"},
      {"uint32 from array16", in("dc 00 00"), as<U32>(), "wrong msgpack marker Array16"},
      {"uint32 from array32", in("dd 00 00 00 00"), as<U32>(), "wrong msgpack marker Array32"},
      {"uint32 from an empty fixmap", in("80"), as<U32>(), "wrong msgpack marker FixMap(0)"},
      {"uint32 from map16", in("de 00 00"), as<U32>(), "wrong msgpack marker Map16"},
      {"uint32 from map32", in("df 00 00 00 00"), as<U32>(), "wrong msgpack marker Map32"},
      {"uint32 from fixext1", in("d4 01 00"), as<U32>(), "wrong msgpack marker FixExt1"},
      {"uint32 from fixext2", in("d5 01 00 00"), as<U32>(), "wrong msgpack marker FixExt2"},
      {"uint32 from fixext4", in("d6 01 00 00 00 00"), as<U32>(), "wrong msgpack marker FixExt4"},
      {"uint32 from fixext8", in("d7 01") + Bytes(8), as<U32>(), "wrong msgpack marker FixExt8"},
      {"uint32 from fixext16", in("d8 01") + Bytes(16), as<U32>(), "wrong msgpack marker FixExt16"},
      {"uint32 from ext8", in("c7 00 01"), as<U32>(), "wrong msgpack marker Ext8"},
      {"uint32 from ext16", in("c8 00 00 01"), as<U32>(), "wrong msgpack marker Ext16"},
      {"uint32 from ext32", in("c9 00 00 00 00 01"), as<U32>(), "wrong msgpack marker Ext32"},
      {"uint32 from the reserved byte", in("c1"), as<U32>(), "wrong msgpack marker Reserved"},
  };
}

// End of input.
std::vector<DecodeCase> end_of_input_cases() {
  // The rows cut the input at three places, and each has its own text: before a marker, inside a
  // number or length field, and inside a payload. The list 92 01 shows that the first also applies
  // in the middle of a value: its count and first element are read, and the second element's
  // marker is missing. The str8 row d9 20 'abc' claims 0x20 = 32 bytes and has three.
  return {
      {"int64 from nothing", in(""), as<I64>(), std::string(kMarkerEof)},
      {"int64 cut inside uint16", in("cd 01"), as<I64>(), std::string(kDataShort)},
      {"int64 cut inside uint64", in("cf 00 00"), as<I64>(), std::string(kDataShort)},
      {"text whose str8 length is missing", in("d9"), as<std::string>(), std::string(kDataShort)},
      {"text whose str16 length is cut", in("da 00"), as<std::string>(), std::string(kDataShort)},
      {"text claiming more bytes than remain", in("a5 'he'"), as<std::string>(),
       std::string(kDataEof)},
      {"str8 claiming more bytes than remain", in("d9 20 'abc'"), as<std::string>(),
       std::string(kDataEof)},
      {"bytes claiming more bytes than remain", in("c4 05 01 02"), as<Bytes>(),
       std::string(kDataEof)},
      {"bytes whose bin32 length is cut", in("c6 00 00"), as<Bytes>(), std::string(kDataShort)},
      {"list whose array16 count is cut", in("dc 00"), as<std::vector<I64>>(),
       std::string(kDataShort)},
      {"list ending before its elements", in("92 01"), as<std::vector<I64>>(),
       std::string(kMarkerEof)},
  };
}

// Text and UTF-8.
std::vector<DecodeCase> text_cases() {
  // A str must be UTF-8 and comes out byte for byte, blanks included. A bin is accepted as text
  // too if its bytes are UTF-8; if not, the error says only that a byte array was found, without
  // the position that a str error gives.
  const std::string s(kDecodes);
  // In the UTF-8 errors the index is where the bad sequence starts, and the count is how many of
  // its bytes were still acceptable, at least one. In e2 82 41 the first two bytes begin a valid
  // character and the third breaks it, hence "2 bytes from index 0". After 'ab' the pair ed a0
  // fails at its second byte, hence "1 bytes from index 2". If the text merely ends too early, as
  // in 'a' e2 82, the sequence is called incomplete and no count is given.
  return {
      {"text unchanged", in(R"(" a ")"), as<std::string>(" a "), s},
      {"text: a four-byte character", in("a4 f0 9f 98 80"), as<std::string>("\xf0\x9f\x98\x80"), s},
      {"text: a lone 0xff", in("a1 ff"), as<std::string>(),
       "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"text: a byte that never leads (overlong)", in("a2 c0 80"), as<std::string>(),
       "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"text: a bad second byte", in("a3 e2 28 a1"), as<std::string>(),
       "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"text: a bad third byte", in("a3 e2 82 41"), as<std::string>(),
       "string found to be invalid utf8: invalid utf-8 sequence of 2 bytes from index 0"},
      {"text: a bad fourth byte", in("a4 f0 9f 98 41"), as<std::string>(),
       "string found to be invalid utf8: invalid utf-8 sequence of 3 bytes from index 0"},
      {"text: a surrogate after valid text", in("a4 'ab' ed a0"), as<std::string>(),
       "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 2"},
      {"text: above U+10FFFF", in("a4 f4 90 80 80"), as<std::string>(),
       "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"text: ends inside a sequence", in("a3 'a' e2 82"), as<std::string>(),
       "string found to be invalid utf8: incomplete utf-8 byte sequence from index 1"},
      {"text: ends inside a four-byte sequence", in("a3 f0 9f 98"), as<std::string>(),
       "string found to be invalid utf8: incomplete utf-8 byte sequence from index 0"},
      {"text from a bin of valid UTF-8", in("c4 02 'hi'"), as<std::string>("hi"), s},
      {"text from a bin that is not UTF-8", in("c4 01 ff"), as<std::string>(),
       "invalid value: byte array, expected a string"},
      {"text from an integer", in("05"), as<std::string>(),
       "invalid type: integer `5`, expected a string"},
      {"text from nil", in("c0"), as<std::string>(), "invalid type: unit value, expected a string"},
      {"text from an array", in("90"), as<std::string>(),
       "invalid type: sequence, expected a string"},
      {"text from a map", in("80"), as<std::string>(), "invalid type: map, expected a string"},
      {"text from an extension", in("d4 01 00"), as<std::string>(),
       "invalid type: newtype struct, expected a string"},
      {"text from the reserved byte", in("c1"), as<std::string>(), "wrong msgpack marker Reserved"},
  };
}

// Bytes.
std::vector<DecodeCase> bytes_cases() {
  // Three forms give bytes: a bin, a str and an array of integers. The str is taken as raw bytes
  // without the UTF-8 check that a text field makes, so a1 ff is accepted here and refused there.
  const std::string s(kDecodes);
  // In an array each element is read as a uint8 under the integer rules, so 01, cc ff and d0 00 in
  // one array give 1, 255, 0, while 256 and -1 are out of range. An element of the wrong kind gets
  // the integer reader's error: the empty text in 91 a0 is reported as FixStr(0), not as something
  // other than a byte array.
  return {
      {"bytes from a bin", in("c4 02 00 ff"), as<Bytes>(Bytes{0, 0xff}), s},
      {"bytes from a str that is not UTF-8", in("a1 ff"), as<Bytes>(Bytes{0xff}), s},
      {"bytes from an array of integers in any form", in("93 01 cc ff d0 00"),
       as<Bytes>(Bytes{1, 255, 0}), s},
      {"bytes from an array holding 256", in("91 cd 01 00"), as<Bytes>(),
       "invalid value: integer `256`, expected u8"},
      {"bytes from an array holding -1", in("91 ff"), as<Bytes>(),
       "invalid value: integer `-1`, expected u8"},
      {"bytes from an array holding a text", in(R"(91 "")"), as<Bytes>(),
       "wrong msgpack marker FixStr(0)"},
      {"bytes from nil", in("c0"), as<Bytes>(), "invalid type: unit value, expected byte array"},
      {"bytes from true", in("c3"), as<Bytes>(),
       "invalid type: boolean `true`, expected byte array"},
      {"bytes from an integer", in("05"), as<Bytes>(),
       "invalid type: integer `5`, expected byte array"},
      {"bytes from a float", in("ca 3f c0 00 00"), as<Bytes>(),
       "invalid type: floating point `1.5`, expected byte array"},
      {"bytes from a map", in("80"), as<Bytes>(), "invalid type: map, expected byte array"},
      {"bytes from an extension", in("d4 01 00"), as<Bytes>(),
       "invalid type: newtype struct, expected byte array"},
      {"bytes from the reserved byte", in("c1"), as<Bytes>(), "wrong msgpack marker Reserved"},
  };
}

// Bool.
std::vector<DecodeCase> bool_cases() {
  // Only the two boolean markers are accepted; 1 is not read as true. The errors split as they do
  // for integers: nil, numbers and floats are described as an "invalid type" with "expected a
  // boolean", while texts, bins and arrays are named by their marker.
  const std::string s(kDecodes);
  return {
      {"bool true", in("c3"), as<bool>(true), s},
      {"bool false", in("c2"), as<bool>(false), s},
      {"bool from the integer 1", in("01"), as<bool>(),
       "invalid type: integer `1`, expected a boolean"},
      {"bool from nil", in("c0"), as<bool>(), "invalid type: unit value, expected a boolean"},
      {"bool from a float", in("ca 3f c0 00 00"), as<bool>(),
       "invalid type: floating point `1.5`, expected a boolean"},
      {"bool from a text", in(R"("x")"), as<bool>(), "wrong msgpack marker FixStr(1)"},
      {"bool from a bin", in("c4 00"), as<bool>(), "wrong msgpack marker Bin8"},
      {"bool from an array", in("90"), as<bool>(), "wrong msgpack marker FixArray(0)"},
  };
}

// Optional.
std::vector<DecodeCase> optional_cases() {
  // Nil means absent; other values are passed on to the reader of the inner type, whose rules and
  // error texts then apply. That is why an empty text for an optional int64 fails with FixStr(0)
  // instead of counting as absent, and why 0 and the empty text are present values where the inner
  // type accepts them. Missing input is an error too, not an absent value.
  const std::string s(kDecodes);
  return {
      {"optional int64 from nil", in("c0"), as<std::optional<I64>>(std::nullopt), s},
      {"optional int64 from 0", in("00"), as<std::optional<I64>>(0), s},
      {"optional int64 from an empty text", in(R"("")"), as<std::optional<I64>>(),
       "wrong msgpack marker FixStr(0)"},
      {"optional int64 from nothing", in(""), as<std::optional<I64>>(), std::string(kMarkerEof)},
      {"optional text: an empty text is present", in("a0"), as<std::optional<std::string>>(""), s},
  };
}

// Counts larger than the input.
std::vector<DecodeCase> count_cases() {
  // A count is only what the input claims. The expected errors are those of reading element by
  // element until the bytes run out: the list gets its 01 and then misses a marker. Reserving
  // space for 2^32-1 eight-byte integers beforehand would take about 32 GiB, so a change that
  // sizes a container by the declared count would show up in these rows. For texts and extensions
  // the claimed length is compared with what remains, which gives the data error.
  return {
      {"a list declaring 2^32-1 elements", in("dd ff ff ff ff 01"), as<std::vector<I64>>(),
       std::string(kMarkerEof)},
      {"bytes as an array declaring 2^32-1 elements", in("dd ff ff ff ff"), as<Bytes>(),
       std::string(kMarkerEof)},
      {"a map declaring 2^32-1 entries", in("df ff ff ff ff"), as<std::map<I64, I64>>(),
       std::string(kMarkerEof)},
      {"a record map declaring 2^32-1 entries", in("df ff ff ff ff"), as<CachedMessage>(),
       std::string(kMarkerEof)},
      {"a text declaring 2^32-1 bytes", in("db ff ff ff ff 'ab'"), as<std::string>(),
       std::string(kDataEof)},
      {"a skipped extension declaring 2^32-1 bytes", in(R"(81 "zz" c9 ff ff ff ff 01)"),
       as<CachedMessage>(), std::string(kDataEof)},
  };
}

// Lists, pairs and maps.
std::vector<DecodeCase> container_cases() {
  // A bin can stand for a list, each byte being one integer element. In c4 02 01 ff the last byte
  // is the number 255; as a msgpack marker of its own the same byte would be -1. Element types
  // that do not accept an integer refuse the first byte, while an empty bin is an empty list for
  // whatever element type, since no byte is tried.
  const std::string s(kDecodes);
  // A pair given as an array needs exactly two elements, and the two ways to miss differ: one
  // element gives "invalid length 1", three give "array had incorrect length, expected 2". A bin
  // is looser at the end: c4 03 05 07 09 gives (5, 7) and drops the 09. In a plain map a repeated
  // key is no error and the later value wins, so {1: 2, 1: 3} leaves {1: 3}; records treat a
  // repeated field differently.
  return {
      {"list from an empty bin", in("c4 00"), as<std::vector<I64>>({}), s},
      {"list of integers from a bin", in("c4 02 01 ff"), as<std::vector<I64>>({1, 255}), s},
      {"list of texts from a bin", in("c4 01 05"), as<std::vector<std::string>>(),
       "invalid type: integer `5`, expected a string"},
      {"list of records from a bin", in("c4 01 05"), as<std::vector<AdminUser>>(),
       "invalid type: integer `5`, expected struct AdminUser"},
      {"list of pairs from a bin", in("c4 01 05"), as<std::vector<std::pair<I64, std::int32_t>>>(),
       "invalid type: integer `5`, expected a tuple of size 2"},
      {"list from a map", in("80"), as<std::vector<I64>>(),
       "invalid type: map, expected a sequence"},
      {"list from nil", in("c0"), as<std::vector<I64>>(),
       "invalid type: unit value, expected a sequence"},
      {"pair of two", in("92 05 07"), as<std::pair<I64, std::int32_t>>({5, 7}), s},
      {"pair from an empty array", in("90"), as<std::pair<I64, std::int32_t>>(),
       "invalid length 0, expected a tuple of size 2"},
      {"pair from an array of one", in("91 05"), as<std::pair<I64, std::int32_t>>(),
       "invalid length 1, expected a tuple of size 2"},
      {"pair from an array of three", in("93 05 07 09"), as<std::pair<I64, std::int32_t>>(),
       "array had incorrect length, expected 2"},
      {"pair from a bin of two", in("c4 02 05 07"), as<std::pair<I64, std::int32_t>>({5, 7}), s},
      {"pair from a bin of three: the third byte is ignored", in("c4 03 05 07 09"),
       as<std::pair<I64, std::int32_t>>({5, 7}), s},
      {"pair from a bin of one", in("c4 01 05"), as<std::pair<I64, std::int32_t>>(),
       "invalid length 1, expected a tuple of size 2"},
      {"pair from an empty bin", in("c4 00"), as<std::pair<I64, std::int32_t>>(),
       "invalid length 0, expected a tuple of size 2"},
      {"pair from a map", in("80"), as<std::pair<I64, std::int32_t>>(),
       "invalid type: map, expected a tuple of size 2"},
      {"map: a repeated key keeps the later value", in("82 01 02 01 03"),
       as<std::map<I64, I64>>({{1, 3}}), s},
      {"map from an array", in("90"), as<std::map<I64, I64>>(),
       "invalid type: sequence, expected a map"},
      {"map whose int64 key is a text", in(R"(81 "x" 01)"), as<std::map<I64, I64>>(),
       "wrong msgpack marker FixStr(1)"},
  };
}

// Depth.
std::vector<DecodeCase> depth_cases() {
  // For the rows with an unknown key, the record's map is level 1 and the arrays start at level 2.
  // With 1022 arrays the innermost is at level 1023 and is accepted; with 1023 it is at 1024 and
  // refused. An extension counts like an array, so 1021 arrays around one put it at level 1023.
  // The fields after "zz" also check that reading resumes at the right byte once the deep value
  // was skipped.
  const std::string s(kDecodes);
  // In a frame the arrays start at level 3, so 1021 of them end at level 1023. The rows with small
  // budgets show that the limit is tested before the type error is made. For 81 90 00 with budget
  // 3 the map takes one unit and leaves 2, the array key takes another and leaves 1, and the key
  // is then refused as a sequence. With budget 2 the map leaves 1, which the array may not take,
  // so the depth error comes instead.
  return {
      // The budget is 1024 units; every array, map and extension entered takes
      // one, and a container may not take the last. Levels are counted from 1:
      // a record's own map is level 1, so with the record's map around it an
      // unknown key's value may nest arrays down to level 1023.
      {"1023 nested arrays are skipped", nested_arrays(1023), skipped(), s},
      {"1024 nested arrays are not", nested_arrays(1024), skipped(), std::string(kDepth)},
      {"1023 nested maps are skipped", nested_maps(1023), skipped(), s},
      {"1024 nested maps are not", nested_maps(1024), skipped(), std::string(kDepth)},
      {"unknown key: innermost array at level 1023",
       in(R"(84 "id" 01 "zz")") + nested_arrays(1022) + in(R"("from" 02 "sent_at_ms" 03)"),
       as<CachedMessage>(CachedMessage{1, 2, std::nullopt, 3}), s},
      {"unknown key: innermost array at level 1024",
       in(R"(84 "id" 01 "zz")") + nested_arrays(1023) + in(R"("from" 02 "sent_at_ms" 03)"),
       as<CachedMessage>(), std::string(kDepth)},
      {"unknown key: an extension at level 1023",
       in(R"(84 "id" 01 "zz")") + nested_arrays(1021, in("d4 01 00")) +
           in(R"("from" 02 "sent_at_ms" 03)"),
       as<CachedMessage>(CachedMessage{1, 2, std::nullopt, 3}), s},
      {"unknown key: an extension at level 1024",
       in(R"(84 "id" 01 "zz")") + nested_arrays(1022, in("d4 01 00")) +
           in(R"("from" 02 "sent_at_ms" 03)"),
       as<CachedMessage>(), std::string(kDepth)},
      // The frame's map is level 1; the one-entry map around a message takes
      // no unit, so the message's content map is level 2.
      {"frame content: innermost array at level 1023",
       in(R"(81 "msg" 81 "Error" 82 "message" "no" "zz")") + nested_arrays(1021),
       as<ServerFrame>(frame_of(std::nullopt, server_msg::Error{"no"})), s},
      {"frame content: innermost array at level 1024",
       in(R"(81 "msg" 81 "Error" 82 "message" "no" "zz")") + nested_arrays(1022), as<ServerFrame>(),
       std::string(kDepth)},
      {"a field key that is an array, with budget left", in("81 90 00"),
       as_with_budget<CachedMessage>(3), "invalid type: sequence, expected field identifier"},
      {"a field key that is an array, with the budget spent", in("81 90 00"),
       as_with_budget<CachedMessage>(2), std::string(kDepth)},
      {"a variant identifier that is an array, with budget left", in("90"),
       as_with_budget<ServerMsg>(2), "invalid type: sequence, expected variant identifier"},
      {"a variant identifier that is an array, with the budget spent", in("90"),
       as_with_budget<ServerMsg>(1), std::string(kDepth)},
      {"a text given as a map, with the budget spent", in("80"), as_with_budget<std::string>(1),
       std::string(kDepth)},
      {"an extension where a record is due, with the budget spent", in("d4 01 00"),
       as_with_budget<CachedMessage>(1), std::string(kDepth)},
  };
}

// Record forms (CachedMessage as the example).
std::vector<DecodeCase> record_form_cases() {
  // A field may be named by text, by bin or by its position as an unsigned integer, in mixed order
  // and spelling. Names must match in letter case. A key that matches nothing is skipped with its
  // value, even if it appears twice or is a str that is not UTF-8. A signed form is refused as a
  // key, whatever its value: d0 00 is not field 0, although as a field's value it would be
  // accepted.
  const std::string s(kDecodes);
  // The encoded map begins with its header 84, for four entries. Rows that add entries drop that
  // byte with cached.begin() + 1 and write a header of their own, 85 for one more entry and 86 for
  // two. A change to kCached that alters the number of fields has to change those headers too.
  const Bytes cached = in(kCached);
  // A field counts as seen by its key, so "text" nil followed by "text" is a repetition. The error
  // comes at once: the rows with id twice declare four entries and hold two, yet report the
  // duplicate and not the end of input. If several fields are missing, the first in declaration
  // order is named. As an array the record needs all four elements: text may be nil there but not
  // left out, though a map may omit it. In a bin, byte 09 at text's place fails because an option
  // is no integer.
  return {
      {"record map in declaration order", cached, as<CachedMessage>(kCachedValue), s},
      {"record map in reverse order", in(R"(84 "sent_at_ms" 03 "text" "hi" "from" 02 "id" 01)"),
       as<CachedMessage>(kCachedValue), s},
      {"record map keyed by field indexes", in(R"(84 00 01 01 02 02 "hi" 03 03)"),
       as<CachedMessage>(kCachedValue), s},
      {"record map: the field count as a key is unknown",
       in(R"(85 00 01 01 02 02 "hi" 03 03 04 92 01 02)"), as<CachedMessage>(kCachedValue), s},
      {"record map: a uint64 key beyond every field is unknown",
       in(R"(85 00 01 01 02 02 "hi" 03 03 cf ff ff ff ff ff ff ff ff c0)"),
       as<CachedMessage>(kCachedValue), s},
      {"record map: names and indexes mixed", in(R"(84 00 01 "from" 02 02 "hi" "sent_at_ms" 03)"),
       as<CachedMessage>(kCachedValue), s},
      {"record map: a key in other letter case is unknown",
       in(R"(83 "ID" 01 "from" 02 "sent_at_ms" 03)"), as<CachedMessage>(), "missing field `id`"},
      {"record map: a key given as bin names the field",
       in(R"(84 c4 02 'id' 01 "from" 02 "text" "hi" c4 0a 'sent_at_ms' 03)"),
       as<CachedMessage>(kCachedValue), s},
      {"record map: a text key that is not UTF-8 is unknown",
       in(R"(85 a3 'id' ff 07)") + Bytes(cached.begin() + 1, cached.end()),
       as<CachedMessage>(kCachedValue), s},
      {"record map: an unknown key with a deep value is skipped",
       in(R"(85 "zz" 82 01 92 81 "a" 90 c4 01 00 02 d4 01 00)") +
           Bytes(cached.begin() + 1, cached.end()),
       as<CachedMessage>(kCachedValue), s},
      {"record map: the same unknown key twice",
       in(R"(86 "zz" 01 "zz" 02)") + Bytes(cached.begin() + 1, cached.end()),
       as<CachedMessage>(kCachedValue), s},
      {"record map: every field in order, then an unknown key",
       in("85") + Bytes(cached.begin() + 1, cached.end()) + in(R"("zz" 01)"),
       as<CachedMessage>(kCachedValue), s},
      {"record map: every field in order, then id again",
       in("85") + Bytes(cached.begin() + 1, cached.end()) + in(R"("id" 01)"), as<CachedMessage>(),
       "duplicate field `id`"},
      {"record map: the first fields in order, then the rest reversed",
       in(R"(84 "id" 01 "from" 02 "sent_at_ms" 03 "text" "hi")"), as<CachedMessage>(kCachedValue),
       s},
      {"record map: text absent is none", in(R"(83 "id" 01 "from" 02 "sent_at_ms" 03)"),
       as<CachedMessage>(CachedMessage{1, 2, std::nullopt, 3}), s},
      {"record map: text nil is none", in(R"(84 "id" 01 "from" 02 "text" c0 "sent_at_ms" 03)"),
       as<CachedMessage>(CachedMessage{1, 2, std::nullopt, 3}), s},
      {"record map: text from a bin of valid UTF-8",
       in(R"(84 "id" 01 "from" 02 "text" c4 02 'hi' "sent_at_ms" 03)"),
       as<CachedMessage>(kCachedValue), s},
      {"record map: text not UTF-8", in(R"(84 "id" 01 "from" 02 "text" a1 ff "sent_at_ms" 03)"),
       as<CachedMessage>(),
       "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"record map: id given twice, as name and index", in(R"(84 "id" 01 00 01)"),
       as<CachedMessage>(), "duplicate field `id`"},
      {"record map: id given twice, as name and bin", in(R"(84 "id" 01 c4 02 'id' 01)"),
       as<CachedMessage>(), "duplicate field `id`"},
      {"record map: text given twice, the first nil", in(R"(84 "text" c0 "text" "x")"),
       as<CachedMessage>(), "duplicate field `text`"},
      {"record map: without id and from", in(R"(82 "text" "hi" "sent_at_ms" 03)"),
       as<CachedMessage>(), "missing field `id`"},
      {"record map: empty", in("80"), as<CachedMessage>(), "missing field `id`"},
      {"record map: id nil", in(R"(84 "id" c0 "from" 02 "text" c0 "sent_at_ms" 03)"),
       as<CachedMessage>(), "invalid type: unit value, expected i64"},
      {"record map: id as a text", in(R"(84 "id" "1")"), as<CachedMessage>(),
       "wrong msgpack marker FixStr(1)"},
      {"record map: id as uint64 2^63", in(R"(81 "id" cf 80 00 00 00 00 00 00 00)"),
       as<CachedMessage>(), "invalid value: integer `9223372036854775808`, expected i64"},
      {"record map: key -1", in("81 ff 01"), as<CachedMessage>(),
       "invalid type: integer `-1`, expected field identifier"},
      {"record map: key int8 5", in("81 d0 05 01"), as<CachedMessage>(),
       "invalid type: integer `5`, expected field identifier"},
      {"record map: key int8 0", in("81 d0 00 01"), as<CachedMessage>(),
       "invalid type: integer `0`, expected field identifier"},
      {"record map: key nil", in("81 c0 01"), as<CachedMessage>(),
       "invalid type: unit value, expected field identifier"},
      {"record map: key true", in("81 c3 01"), as<CachedMessage>(),
       "invalid type: boolean `true`, expected field identifier"},
      {"record map: key float", in("81 ca 3f c0 00 00 01"), as<CachedMessage>(),
       "invalid type: floating point `1.5`, expected field identifier"},
      {"record map: key array", in("81 91 00 01"), as<CachedMessage>(),
       "invalid type: sequence, expected field identifier"},
      {"record map: key map", in("81 80 01"), as<CachedMessage>(),
       "invalid type: map, expected field identifier"},
      {"record map: key extension", in("81 d4 01 00 01"), as<CachedMessage>(),
       "invalid type: newtype struct, expected field identifier"},
      {"record map: key reserved", in("81 c1 01"), as<CachedMessage>(),
       "wrong msgpack marker Reserved"},
      {"record map: an unknown key's value reserved", in(R"(81 "zz" c1)"), as<CachedMessage>(),
       "wrong msgpack marker Reserved"},
      {"record map: a value reserved", in(R"(81 "id" c1)"), as<CachedMessage>(),
       "wrong msgpack marker Reserved"},
      {"record map: more entries declared than given", in(R"(84 "id" 01)"), as<CachedMessage>(),
       std::string(kMarkerEof)},
      {"record map: a str8 value past the end", in(R"(81 "text" d9 10 'ab')"), as<CachedMessage>(),
       std::string(kDataEof)},
      {"record map: a skipped str past the end", in(R"(81 "zz" a5 'ab')"), as<CachedMessage>(),
       std::string(kDataEof)},
      {"record map: a skipped extension past the end", in(R"(81 "zz" c7 05 01 'ab')"),
       as<CachedMessage>(), std::string(kDataEof)},
      {"record map: map16 count cut", in("de 00"), as<CachedMessage>(), std::string(kDataShort)},
      {"record array of 4", in(R"(94 01 02 "hi" 03)"), as<CachedMessage>(kCachedValue), s},
      {"record array: the optional text nil", in("94 01 02 c0 03"),
       as<CachedMessage>(CachedMessage{1, 2, std::nullopt, 3}), s},
      {"record array of 2", in("92 01 02"), as<CachedMessage>(),
       "invalid length 2, expected struct CachedMessage with 4 elements"},
      {"record array of 3 (stops before a required field)", in("93 01 02 c0"), as<CachedMessage>(),
       "invalid length 3, expected struct CachedMessage with 4 elements"},
      {"record array of 0", in("90"), as<CachedMessage>(),
       "invalid length 0, expected struct CachedMessage with 4 elements"},
      {"record array of 5", in("95 01 02 c0 03 04"), as<CachedMessage>(),
       "array had incorrect length, expected 4"},
      {"record bin of 2", in("c4 02 01 02"), as<CachedMessage>(),
       "invalid length 2, expected struct CachedMessage with 4 elements"},
      {"record bin of 4 fails at the optional text", in("c4 04 01 02 09 03"), as<CachedMessage>(),
       "invalid type: integer `9`, expected option"},
      {"record from a text", in(R"("x")"), as<CachedMessage>(),
       R"(invalid type: string "x", expected struct CachedMessage)"},
      {"record from a text with escapes", in("a3 0a 22 09"), as<CachedMessage>(),
       R"(invalid type: string "\n\"\t", expected struct CachedMessage)"},
      {"record from a text that is not UTF-8", in("a1 ff"), as<CachedMessage>(),
       "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"record from nil", in("c0"), as<CachedMessage>(),
       "invalid type: unit value, expected struct CachedMessage"},
      {"record from false", in("c2"), as<CachedMessage>(),
       "invalid type: boolean `false`, expected struct CachedMessage"},
      {"record from an integer", in("cd 01 00"), as<CachedMessage>(),
       "invalid type: integer `256`, expected struct CachedMessage"},
      {"record from a cut integer", in("cd 01"), as<CachedMessage>(), std::string(kDataShort)},
      {"record from a float", in("cb 3f f8 00 00 00 00 00 00"), as<CachedMessage>(),
       "invalid type: floating point `1.5`, expected struct CachedMessage"},
      {"record from an extension", in("d4 01 00"), as<CachedMessage>(),
       "invalid type: newtype struct, expected struct CachedMessage"},
      {"record from the reserved byte", in("c1"), as<CachedMessage>(),
       "wrong msgpack marker Reserved"},
      {"record from nothing", in(""), as<CachedMessage>(), std::string(kMarkerEof)},
  };
}

// Field identification in other records.
std::vector<DecodeCase> field_cases() {
  // WrappedKey has eight fields, so 7 is its last index and 8 the first unknown one. The key ce 00
  // 0f 42 40 is 1,000,000, far beyond the fields, and is skipped in the same way. The row's header
  // 8a declares ten entries: the eight fields and these two.
  const std::string s(kDecodes);
  // An array may end early if the fields left out have defaults. Profile accepts five of its
  // eleven elements, but three stop before the required status at position 3. For ServerSummary,
  // counted from 0, four elements fill positions 0 to 3, positions 4 and 5 take their defaults,
  // and channels at position 6 has none. Six elements stop at the same field, so both rows give
  // "invalid length 6".
  return {
      {"Profile: a key in other letter case does not give username",
       in(R"(84 "Username" "ann" "bio" a0 "status" a0 "presence" "Online")"), as<Profile>(),
       "missing field `username`"},
      {"WrappedKey keyed by the indexes 0 to 7",
       in(R"(88 00 01 01 02 02 03 03 04 04 c4 00 05 c4 00 06 c4 01 09 07 "s")"),
       as<WrappedKey>(WrappedKey{1, 2, 3, 4, {}, {}, Bytes{9}, "s"}), s},
      {"WrappedKey: the keys 8 and 1,000,000 are skipped",
       in(R"(8a 00 01 08 "x" 01 02 02 03 03 04 04 c4 00 05 c4 00)"
          R"(ce 00 0f 42 40 92 01 02 06 c4 01 09 07 "s")"),
       as<WrappedKey>(WrappedKey{1, 2, 3, 4, {}, {}, Bytes{9}, "s"}), s},
      {"WrappedKey: key -1", in("81 ff 01"), as<WrappedKey>(),
       "invalid type: integer `-1`, expected field identifier"},
      {"WrappedKey: array of 7", in(R"(97 01 02 03 04 c4 00 c4 00 c4 00)"), as<WrappedKey>(),
       "invalid length 7, expected struct WrappedKey with 8 elements"},
      {"Profile array of 3", in(R"(93 "ann" c0 "")"), as<Profile>(),
       "invalid length 3, expected struct Profile with 11 elements"},
      {"Profile array of 5: the rest defaulted", in(R"(95 "ann" c0 "" "" "Idle")"),
       as<Profile>(Profile{"ann", std::nullopt, "", "", Presence::Idle, "", std::nullopt,
                           std::nullopt, 0, "", ""}),
       s},
      // Defaulted fields left out before a required one: the count is the
      // position of the field that is missing.
      {"ServerSummary array of 4 stops before channels (position 6)", in(R"(94 01 "s" 02 "")"),
       as<ServerSummary>(), "invalid length 6, expected struct ServerSummary with 11 elements"},
      {"ServerSummary array of 6", in(R"(96 01 "s" 02 "" 00 90)"), as<ServerSummary>(),
       "invalid length 6, expected struct ServerSummary with 11 elements"},
      {"ServerSummary array of 12", in(R"(9c 01 "s" 02 "" 00 90 90 c2 "" c0 c2 00)"),
       as<ServerSummary>(), "array had incorrect length, expected 11"},
  };
}

// Bin forms.
std::vector<DecodeCase> bin_form_cases() {
  // A record can be given as a bin, each byte filling the next field as an integer.
  // DmThreadSummary has four integer fields, so the bytes 1 2 3 4 give the same value as the array
  // [1, 2, 3, 4]. Surplus bytes are ignored, whereas a surplus array element is an error. Too few
  // bytes give the same "invalid length" text as too short an array.
  const std::string s(kDecodes);
  // Whether a short or a mistyped bin is reported depends on which is met first. For StoredMessage
  // the bytes 1 2 fill two fields and the third is missing, while 1 2 3 reaches the third field
  // with an integer where a record is due. An enum in a bin is not read as an index: the byte 2 is
  // refused for an Audience, though a value 02 outside a bin is index 2. An empty bin is accepted
  // for Privacy because both its fields have defaults.
  return {
      {"DmThreadSummary from the bin 1 2 3 4", in("c4 04 01 02 03 04"),
       as<DmThreadSummary>(DmThreadSummary{1, 2, 3, 4}), s},
      {"DmThreadSummary from a bin of 5: the rest ignored", in("c4 05 01 02 03 04 05"),
       as<DmThreadSummary>(DmThreadSummary{1, 2, 3, 4}), s},
      {"DmThreadSummary from the bin 1 2 3", in("c4 03 01 02 03"), as<DmThreadSummary>(),
       "invalid length 3, expected struct DmThreadSummary with 4 elements"},
      {"DmThreadSummary from the array [1, 2, 3, 4]", in("94 01 02 03 04"),
       as<DmThreadSummary>(DmThreadSummary{1, 2, 3, 4}), s},
      {"DmThreadSummary from the array [1, 2, 3]", in("93 01 02 03"), as<DmThreadSummary>(),
       "invalid length 3, expected struct DmThreadSummary with 4 elements"},
      {"DmThreadSummary from the array [1, 2, 3, 4, 5]", in("95 01 02 03 04 05"),
       as<DmThreadSummary>(), "array had incorrect length, expected 4"},
      {"StoredMessage from the bin 1 2 3", in("c4 03 01 02 03"), as<StoredMessage>(),
       "invalid type: integer `3`, expected struct ChannelCiphertext"},
      {"StoredMessage from the bin 1 2", in("c4 02 01 02"), as<StoredMessage>(),
       "invalid length 2, expected struct StoredMessage with 3 elements"},
      {"ChannelOverride from the bin 1 2 3", in("c4 03 01 02 03"),
       as<ChannelOverride>(ChannelOverride{1, 2, 3}), s},
      {"ChannelOverride from the bin 1 2 3 4", in("c4 04 01 02 03 04"),
       as<ChannelOverride>(ChannelOverride{1, 2, 3}), s},
      {"ChannelOverride from the bin 1 2", in("c4 02 01 02"), as<ChannelOverride>(),
       "invalid length 2, expected struct ChannelOverride with 3 elements"},
      {"RoleInfo from the bin 1 2", in("c4 02 01 02"), as<RoleInfo>(),
       "invalid type: integer `2`, expected a string"},
      {"RoleInfo from the bin 1", in("c4 01 01"), as<RoleInfo>(),
       "invalid length 1, expected struct RoleInfo with 6 elements"},
      {"Activity from a non-empty bin", in("c4 02 07 01"), as<Activity>(),
       "invalid type: integer `7`, expected enum ActivityKind"},
      {"Activity from an empty bin", in("c4 00"), as<Activity>(),
       "invalid length 0, expected struct Activity with 5 elements"},
      {"Privacy from an empty bin", in("c4 00"),
       as<Privacy>(Privacy{Audience::Everyone, Audience::Everyone}), s},
      {"Privacy from a bin of one", in("c4 01 02"), as<Privacy>(),
       "invalid type: integer `2`, expected enum Audience"},
      {"OlmCiphertext from a bin of two", in("c4 02 00 01"), as<OlmCiphertext>(),
       "invalid type: integer `1`, expected byte array"},
      {"OlmCiphertext from a bin of one", in("c4 01 00"), as<OlmCiphertext>(),
       "invalid length 1, expected struct OlmCiphertext with 2 elements"},
      {"Member from a bin of two", in("c4 02 01 02"), as<Member>(),
       "invalid type: integer `2`, expected struct PublicIdentity"},
      {"VoiceRoom from a bin of two", in("c4 02 01 02"), as<VoiceRoom>(),
       "invalid type: integer `2`, expected a sequence"},
      {"IceServer from a bin of one", in("c4 01 01"), as<IceServer>(),
       "invalid type: integer `1`, expected a sequence"},
      {"PublicIdentity from an empty bin", in("c4 00"), as<PublicIdentity>(),
       "invalid length 0, expected struct PublicIdentity with 4 elements"},
      {"AuditEntry from a bin of one (actor is optional)", in("c4 01 01"), as<AuditEntry>(),
       "invalid length 1, expected struct AuditEntry with 7 elements"},
      {"AuditEntry from a bin of two", in("c4 02 01 02"), as<AuditEntry>(),
       "invalid type: integer `2`, expected option"},
  };
}

// Small enums.
std::vector<DecodeCase> small_enum_cases() {
  // A variant without content can be written as its name in str or bin, as its index in an
  // unsigned form, or as a map of one entry from either to nil. Names must match in letter case. A
  // broken byte is treated by form: in a bin it becomes U+FFFD and the result is an unknown
  // variant, in a str it is a UTF-8 error.
  const std::string s(kDecodes);
  // For a map with a wrong number of entries, the number in the error is the count that was found:
  // two entries give "expected 2", an empty map "expected 0". The count is checked before the
  // entries are read, since the map16 of three has no bytes after its count and still gets this
  // text. An index is checked against the number of names, so with four names index 3 is accepted
  // and 4 is refused. Content other than nil is refused at its marker, which is why 9f needs no
  // elements after it.
  return {
      {"Status from its name", in(R"("Online")"), as<Status>(Status::Online), s},
      {"Status from its name as bin", in("c4 06 'Online'"), as<Status>(Status::Online), s},
      {"Status from its index", in("00"), as<Status>(Status::Online), s},
      {"Status from the index 3 as uint64", in("cf 00 00 00 00 00 00 00 03"),
       as<Status>(Status::Offline), s},
      {"Status from a one-entry map", in(R"(81 "Online" c0)"), as<Status>(Status::Online), s},
      {"Status from a one-entry map16", in(R"(de 00 01 "Idle" c0)"), as<Status>(Status::Idle), s},
      {"Status from a one-entry map32", in(R"(df 00 00 00 01 03 c0)"), as<Status>(Status::Offline),
       s},
      {"Status from a one-entry map keyed by bin", in("81 c4 04 'Idle' c0"),
       as<Status>(Status::Idle), s},
      {"Status map with a value that is not nil", in(R"(81 "Online" 00)"), as<Status>(),
       "wrong msgpack marker FixPos(0)"},
      {"Status map of two entries", in(R"(82 "Online" c0 "Idle" c0)"), as<Status>(),
       "array had incorrect length, expected 2"},
      {"Status from an empty map", in("80"), as<Status>(),
       "array had incorrect length, expected 0"},
      {"Status from a map16 of three", in("de 00 03"), as<Status>(),
       "array had incorrect length, expected 3"},
      {"Status map ending before its value", in(R"(81 "Online")"), as<Status>(),
       std::string(kMarkerEof)},
      {"Status from the index 4", in("04"), as<Status>(),
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {"Status from a lower-case name", in(R"("online")"), as<Status>(),
       "unknown variant `online`, expected " + kStatusNames},
      {"Status from a name it does not have", in(R"("Away")"), as<Status>(),
       "unknown variant `Away`, expected " + kStatusNames},
      {"Status from a one-entry map with a name it does not have", in(R"(81 "Away" c0)"),
       as<Status>(), "unknown variant `Away`, expected " + kStatusNames},
      {"Status from Presence's fourth name", in(R"("Invisible")"), as<Status>(),
       "unknown variant `Invisible`, expected " + kStatusNames},
      {"Status from a bin that is not UTF-8, shown lossily", in("c4 03 'On' ff"), as<Status>(),
       "unknown variant `On\xEF\xBF\xBD`, expected " + kStatusNames},
      {"Status from a text that is not UTF-8", in("a3 'On' ff"), as<Status>(),
       "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 2"},
      {"Status from nil", in("c0"), as<Status>(),
       "invalid type: unit value, expected variant identifier"},
      {"Status from true", in("c3"), as<Status>(),
       "invalid type: boolean `true`, expected variant identifier"},
      {"Status from -1", in("ff"), as<Status>(),
       "invalid type: integer `-1`, expected variant identifier"},
      {"Status from int8 1", in("d0 01"), as<Status>(),
       "invalid type: integer `1`, expected variant identifier"},
      {"Status from a float", in("cb 3f f8 00 00 00 00 00 00"), as<Status>(),
       "invalid type: floating point `1.5`, expected variant identifier"},
      {"Status from an array", in("91 00"), as<Status>(),
       "invalid type: sequence, expected variant identifier"},
      {"Status from an extension", in("d4 01 00"), as<Status>(),
       "invalid type: newtype struct, expected variant identifier"},
      {"Presence from Status's fourth name", in(R"("Offline")"), as<Presence>(),
       "unknown variant `Offline`, expected " + kPresenceNames},
      {"Presence from its fourth name", in(R"("Invisible")"), as<Presence>(Presence::Invisible), s},
      {"ChannelKind from a name it does not have: two names", in(R"("Voice")"), as<ChannelKind>(),
       "unknown variant `Voice`, expected `Text` or `Divider`"},
      {"ChannelKind from the index 2", in("02"), as<ChannelKind>(),
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {"ChannelKind from a one-entry map", in(R"(81 "Divider" c0)"),
       as<ChannelKind>(ChannelKind::Divider), s},
      {"ActivityKind from the index 3", in("03"), as<ActivityKind>(),
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"FriendState from a name it does not have", in(R"("Blocked")"), as<FriendState>(),
       "unknown variant `Blocked`, expected one of `Friends`, `Incoming`, `Outgoing`"},
      {"FriendState from the index 3", in("03"), as<FriendState>(),
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"Audience from the index 4", in("04"), as<Audience>(),
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {"an enum of one name", in(R"("Other")"), as<Solo>(),
       "unknown variant `Other`, expected `Only`"},
      // The content that follows a unit variant's name must be nil; every other
      // marker is named.
      {"unit content true", in(R"(81 "Online" c3)"), as<Status>(), "wrong msgpack marker True"},
      {"unit content false", in(R"(81 "Online" c2)"), as<Status>(), "wrong msgpack marker False"},
      {"unit content uint8", in(R"(81 "Online" cc 01)"), as<Status>(), "wrong msgpack marker U8"},
      {"unit content uint16", in(R"(81 "Online" cd 00 01)"), as<Status>(),
       "wrong msgpack marker U16"},
      {"unit content uint32", in(R"(81 "Online" ce 00 00 00 01)"), as<Status>(),
       "wrong msgpack marker U32"},
      {"unit content uint64", in(R"(81 "Online" cf 00 00 00 00 00 00 00 01)"), as<Status>(),
       "wrong msgpack marker U64"},
      {"unit content int8", in(R"(81 "Online" d0 01)"), as<Status>(), "wrong msgpack marker I8"},
      {"unit content int16", in(R"(81 "Online" d1 00 01)"), as<Status>(),
       "wrong msgpack marker I16"},
      {"unit content int32", in(R"(81 "Online" d2 00 00 00 01)"), as<Status>(),
       "wrong msgpack marker I32"},
      {"unit content int64", in(R"(81 "Online" d3 00 00 00 00 00 00 00 01)"), as<Status>(),
       "wrong msgpack marker I64"},
      {"unit content float32", in(R"(81 "Online" ca 00 00 00 00)"), as<Status>(),
       "wrong msgpack marker F32"},
      {"unit content float64", in(R"(81 "Online" cb 00 00 00 00 00 00 00 00)"), as<Status>(),
       "wrong msgpack marker F64"},
      {"unit content -32", in(R"(81 "Online" e0)"), as<Status>(),
       "wrong msgpack marker FixNeg(-32)"},
      {"unit content -1", in(R"(81 "Online" ff)"), as<Status>(), "wrong msgpack marker FixNeg(-1)"},
      {"unit content 127", in(R"(81 "Online" 7f)"), as<Status>(),
       "wrong msgpack marker FixPos(127)"},
      {"unit content a text", in(R"(81 "Online" "x")"), as<Status>(),
       "wrong msgpack marker FixStr(1)"},
      {"unit content a map of one", in(R"(81 "Online" 81 00 00)"), as<Status>(),
       "wrong msgpack marker FixMap(1)"},
      {"unit content an array of 15", in(R"(81 "Online" 9f)"), as<Status>(),
       "wrong msgpack marker FixArray(15)"},
  };
}

// AdminReply.
std::vector<DecodeCase> admin_reply_cases() {
  // Done carries no content and is accepted in the same forms as a small enum: bare name, bare
  // index 3, or a map to nil. The other replies hold a value, so their bare names and indexes are
  // recognised as variants and then refused because the content is missing. This is a different
  // error from an unknown name.
  const std::string s(kDecodes);
  // The content of Users is a list and follows the list rules: 90 and an empty bin both give an
  // empty list, and a bin of one byte fails because the integer 5 is no AdminUser. The four names
  // make 3 the last valid index, so 04 is refused before its missing content matters.
  return {
      {"AdminReply from the bare name Done", in(R"("Done")"), as<AdminReply>(admin_reply::Done{}),
       s},
      {"AdminReply from the bare index 3", in("03"), as<AdminReply>(admin_reply::Done{}), s},
      {"AdminReply from the map {Done: nil}", in(R"(81 "Done" c0)"),
       as<AdminReply>(admin_reply::Done{}), s},
      {"AdminReply from the map {Done: 0}", in(R"(81 "Done" 00)"), as<AdminReply>(),
       "wrong msgpack marker FixPos(0)"},
      {"AdminReply from the bare name Users", in(R"("Users")"), as<AdminReply>(),
       "invalid type: unit variant, expected newtype variant"},
      {"AdminReply from the bare index 1", in("01"), as<AdminReply>(),
       "invalid type: unit variant, expected newtype variant"},
      {"AdminReply from the bare name Overview", in(R"("Overview")"), as<AdminReply>(),
       "invalid type: unit variant, expected newtype variant"},
      {"AdminReply from the bare name Servers as bin", in("c4 07 'Servers'"), as<AdminReply>(),
       "invalid type: unit variant, expected newtype variant"},
      {"AdminReply from the map {Users: []}", in(R"(81 "Users" 90)"),
       as<AdminReply>(admin_reply::Users{}), s},
      {"AdminReply from the map {Users: empty bin}", in(R"(81 "Users" c4 00)"),
       as<AdminReply>(admin_reply::Users{}), s},
      {"AdminReply from the map {Users: bin of one}", in(R"(81 "Users" c4 01 05)"),
       as<AdminReply>(), "invalid type: integer `5`, expected struct AdminUser"},
      {"AdminReply from the index 4", in("04"), as<AdminReply>(),
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {"AdminReply from a name it does not have", in(R"(81 "Nope" c0)"), as<AdminReply>(),
       "unknown variant `Nope`, expected " + kReplyNames},
  };
}

// ServerMsg.
std::vector<DecodeCase> server_msg_cases() {
  // Messages without content, such as Ok and FriendsChanged, follow the rules for unit variants.
  // The others wrap fields and must come as a map of one entry, from the name or index to the
  // content. The index is the place in kServerMsgNames counted from 0: 0e is 14 for SignedIn, 38
  // is 56 for FriendsChanged, and 45 is 69, one past the last.
  const std::string s(kDecodes);
  // Holds the four required fields as a map without the variant around it. The rows put 81
  // "SignedIn", 81 0e or 81 d0 0e before it and so test the forms of the identifier over the same
  // content; the signed index is refused before that content is read.
  const Bytes signed_in_content = in(kSignedIn);
  // SignedIn has six fields, the last two with defaults. Arrays of four, five and six are
  // accepted, three stop before new_account, and seven are too many. A repeated field is refused
  // even when both values are equal. Content as a bin works where the fields are integers: c4 01
  // 2a gives user 42, and extra bytes are ignored. For a pair in a bin the position decides: the
  // 05 fits the first half of a Statuses pair and the 00 is refused as a Status, while ChannelKeys
  // already refuses the 05, since its pairs begin with a record.
  return {
      {"Ok as a fixmap of one", in(R"(81 "Ok" c0)"), as<ServerMsg>(server_msg::Ok{}), s},
      {"Ok as a map16 of one", in(R"(de 00 01 "Ok" c0)"), as<ServerMsg>(server_msg::Ok{}), s},
      {"Ok as a map32 of one", in(R"(df 00 00 00 01 "Ok" c0)"), as<ServerMsg>(server_msg::Ok{}), s},
      {"Ok bare", in(R"("Ok")"), as<ServerMsg>(server_msg::Ok{}), s},
      {"FriendsChanged bare", in(R"("FriendsChanged")"),
       as<ServerMsg>(server_msg::FriendsChanged{}), s},
      {"the bare index 0", in("00"), as<ServerMsg>(server_msg::Ok{}), s},
      {"the bare index 56", in("38"), as<ServerMsg>(server_msg::FriendsChanged{}), s},
      {"Ok as a bare bin", in("c4 02 'Ok'"), as<ServerMsg>(server_msg::Ok{}), s},
      {"FriendsChanged as a bare bin", in("c4 0e 'FriendsChanged'"),
       as<ServerMsg>(server_msg::FriendsChanged{}), s},
      {"Ok as a one-entry map keyed by bin", in("81 c4 02 'Ok' c0"),
       as<ServerMsg>(server_msg::Ok{}), s},
      {"Ok as a one-entry map keyed by index", in("81 00 c0"), as<ServerMsg>(server_msg::Ok{}), s},
      {"Ok with an empty map as content", in(R"(81 "Ok" 80)"), as<ServerMsg>(),
       "wrong msgpack marker FixMap(0)"},
      {"FriendsChanged with 0 as content", in(R"(81 "FriendsChanged" 00)"), as<ServerMsg>(),
       "wrong msgpack marker FixPos(0)"},
      {"Ok with its content missing", in(R"(81 "Ok")"), as<ServerMsg>(), std::string(kMarkerEof)},
      {"SignedIn bare", in(R"("SignedIn")"), as<ServerMsg>(),
       "invalid type: unit variant, expected struct variant"},
      {"the bare index 14", in("0e"), as<ServerMsg>(),
       "invalid type: unit variant, expected struct variant"},
      {"Error bare as bin", in("c4 05 'Error'"), as<ServerMsg>(),
       "invalid type: unit variant, expected struct variant"},
      {"a name that is no variant", in(R"(81 "Nope" c0)"), as<ServerMsg>(),
       unknown_server_msg("Nope")},
      {"Ok in lower case", in(R"(81 "ok" c0)"), as<ServerMsg>(), unknown_server_msg("ok")},
      {"a bare name that is no variant", in(R"("Nope")"), as<ServerMsg>(),
       unknown_server_msg("Nope")},
      {"a bin name that is not UTF-8, shown lossily", in("81 c4 03 'O' ff 'k' c0"), as<ServerMsg>(),
       unknown_server_msg("O\xEF\xBF\xBDk")},
      {"a text name that is not UTF-8", in("81 a3 'O' ff 'k' c0"), as<ServerMsg>(),
       "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 1"},
      {"the index 69", in("81 45 c0"), as<ServerMsg>(),
       "invalid value: integer `69`, expected variant index 0 <= i < 69"},
      {"the index 2^64-1", in("81 cf ff ff ff ff ff ff ff ff c0"), as<ServerMsg>(),
       "invalid value: integer `18446744073709551615`, expected variant index 0 <= i < 69"},
      {"the index 14 with SignedIn's content", in("81 0e") + signed_in_content,
       as<ServerMsg>(signed_in()), s},
      {"the index 14 as int8", in("81 d0 0e") + signed_in_content, as<ServerMsg>(),
       "invalid type: integer `14`, expected variant identifier"},
      {"a variant identifier nil", in("81 c0 c0"), as<ServerMsg>(),
       "invalid type: unit value, expected variant identifier"},
      {"a variant identifier false", in("c2"), as<ServerMsg>(),
       "invalid type: boolean `false`, expected variant identifier"},
      {"a variant identifier float", in("ca 3f c0 00 00"), as<ServerMsg>(),
       "invalid type: floating point `1.5`, expected variant identifier"},
      {"a variant identifier -1", in("ff"), as<ServerMsg>(),
       "invalid type: integer `-1`, expected variant identifier"},
      {"a variant identifier array", in("90"), as<ServerMsg>(),
       "invalid type: sequence, expected variant identifier"},
      {"a variant identifier extension", in("d4 01 00"), as<ServerMsg>(),
       "invalid type: newtype struct, expected variant identifier"},
      {"a message as an empty map", in("80"), as<ServerMsg>(),
       "array had incorrect length, expected 0"},
      {"a message as a map of two", in(R"(82 "Ok" c0 "Ok" c0)"), as<ServerMsg>(),
       "array had incorrect length, expected 2"},
      {"a message whose map16 count is cut", in("de 00"), as<ServerMsg>(), std::string(kDataShort)},
      {"SignedIn map with the flags left out", in(R"(81 "SignedIn")") + signed_in_content,
       as<ServerMsg>(signed_in()), s},
      {"SignedIn array of 4", in(R"(81 "SignedIn" 94 05 "bob" "t" c3)"), as<ServerMsg>(signed_in()),
       s},
      {"SignedIn array of 5", in(R"(81 "SignedIn" 95 05 "bob" "t" c3 c3)"),
       as<ServerMsg>(signed_in(true)), s},
      {"SignedIn array of 6", in(R"(81 "SignedIn" 96 05 "bob" "t" c3 c2 c3)"),
       as<ServerMsg>(signed_in(false, true)), s},
      {"SignedIn array of 3", in(R"(81 "SignedIn" 93 05 "bob" "t")"), as<ServerMsg>(),
       "invalid length 3, expected struct variant ServerMsg::SignedIn with 6 elements"},
      {"SignedIn array of 7", in(R"(81 "SignedIn" 97 05 "bob" "t" c3 c2 c2 00)"), as<ServerMsg>(),
       "array had incorrect length, expected 6"},
      {"SignedIn with an unknown key holding nested arrays",
       in(R"(81 "SignedIn" 85 "extra" 92 91 90 81 "a" 90)"
          R"("user" 05 "handle" "bob" "token" "t" "new_account" c3)"),
       as<ServerMsg>(signed_in()), s},
      {"SignedIn with has_backup twice, both equal",
       in(R"(81 "SignedIn" 86 "user" 05 "handle" "bob" "token" "t" "new_account" c3)"
          R"("has_backup" c2 "has_backup" c2)"),
       as<ServerMsg>(), "duplicate field `has_backup`"},
      {"SignedIn with user twice", in(R"(81 "SignedIn" 82 "user" 05 "user" 05)"), as<ServerMsg>(),
       "duplicate field `user`"},
      {"SignedIn with user by name and by index", in(R"(81 "SignedIn" 82 "user" 05 00 05)"),
       as<ServerMsg>(), "duplicate field `user`"},
      {"SignedIn without token",
       in(R"(81 "SignedIn" 83 "user" 05 "handle" "bob" "new_account" c3)"), as<ServerMsg>(),
       "missing field `token`"},
      {"SignedIn with an empty map", in(R"(81 "SignedIn" 80)"), as<ServerMsg>(),
       "missing field `user`"},
      {"SignedIn content nil", in(R"(81 "SignedIn" c0)"), as<ServerMsg>(),
       "invalid type: unit value, expected struct variant ServerMsg::SignedIn"},
      {"SignedIn content a text", in(R"(81 "SignedIn" "x")"), as<ServerMsg>(),
       R"(invalid type: string "x", expected struct variant ServerMsg::SignedIn)"},
      {"SignedIn content an integer", in(R"(81 "SignedIn" 05)"), as<ServerMsg>(),
       "invalid type: integer `5`, expected struct variant ServerMsg::SignedIn"},
      {"Error content an empty array", in(R"(81 "Error" 90)"), as<ServerMsg>(),
       "invalid length 0, expected struct variant ServerMsg::Error with 1 element"},
      {"Error whose message is an integer", in(R"(81 "Error" 81 "message" 05)"), as<ServerMsg>(),
       "invalid type: integer `5`, expected a string"},
      {"Members without members", in(R"(81 "Members" 81 "server" 01)"), as<ServerMsg>(),
       "missing field `members`"},
      {"User from the bin 2a", in(R"(81 "User" c4 01 2a)"), as<ServerMsg>(server_msg::User{42}), s},
      {"User from a bin of three: extra bytes ignored", in(R"(81 "User" c4 03 2a 00 00)"),
       as<ServerMsg>(server_msg::User{42}), s},
      {"User from an empty bin", in(R"(81 "User" c4 00)"), as<ServerMsg>(),
       "invalid length 0, expected struct variant ServerMsg::User with 1 element"},
      {"DmSent from a bin of two", in(R"(81 "DmSent" c4 02 07 08)"),
       as<ServerMsg>(server_msg::DmSent{7, 8}), s},
      {"LoggedIn from a bin of one: handle defaulted", in(R"(81 "LoggedIn" c4 01 09)"),
       as<ServerMsg>(server_msg::LoggedIn{9, ""}), s},
      {"LoggedIn from a bin of two", in(R"(81 "LoggedIn" c4 02 09 00)"), as<ServerMsg>(),
       "invalid type: integer `0`, expected a string"},
      {"KeyBackup from a bin", in(R"(81 "KeyBackup" c4 01 05)"), as<ServerMsg>(),
       "invalid type: integer `5`, expected optional byte array"},
      {"Admin from a bin", in(R"(81 "Admin" c4 01 00)"), as<ServerMsg>(),
       "invalid type: integer `0`, expected enum AdminReply"},
      {"Admin with the bare reply Users", in(R"(81 "Admin" 81 "reply" "Users")"), as<ServerMsg>(),
       "invalid type: unit variant, expected newtype variant"},
      {"KeysNeeded with a pair as the bin 05 07",
       in(R"(81 "KeysNeeded" 82 "channel" 01 "needed" 91 c4 02 05 07)"),
       as<ServerMsg>(server_msg::KeysNeeded{1, Needed{{5, 7}}}), s},
      {"KeysNeeded with a pair as a bin of one",
       in(R"(81 "KeysNeeded" 82 "channel" 01 "needed" 91 c4 01 05)"), as<ServerMsg>(),
       "invalid length 1, expected a tuple of size 2"},
      {"Statuses with a pair as a bin", in(R"(81 "Statuses" 81 "statuses" 91 c4 02 05 00)"),
       as<ServerMsg>(), "invalid type: integer `0`, expected enum Status"},
      {"Activities with a pair as a bin", in(R"(81 "Activities" 81 "activities" 91 c4 02 05 00)"),
       as<ServerMsg>(), "invalid type: integer `0`, expected struct Activity"},
      {"ChannelKeys with a pair as a bin", in(R"(81 "ChannelKeys" 81 "keys" 91 c4 02 05 00)"),
       as<ServerMsg>(), "invalid type: integer `5`, expected struct WrappedKey"},
  };
}

// ServerFrame.
std::vector<DecodeCase> server_frame_cases() {
  // The reply number re is optional and msg is required. Left out in a map or given as nil, re is
  // empty in both cases, but a nil still counts as having given the field, so a second re is a
  // repetition. Its range is that of a uint32: 4294967295 is accepted, 4294967296 and -1 are not.
  const std::string s(kDecodes);
  // As an array a frame always has both positions. [M] alone does not stand for an event, because
  // its first element is read as re and a map is no integer; an event is written [nil, M]. Reading
  // stops after the frame, so the two reserved bytes behind it in the last row cause no error,
  // though the same byte as the frame itself does.
  return {
      {"frame {msg} without re: an event", in(R"(81 "msg" "Ok")"),
       as<ServerFrame>(frame_of(std::nullopt, server_msg::Ok{})), s},
      {"frame with re nil", in(R"(82 "re" c0 "msg" "Ok")"),
       as<ServerFrame>(frame_of(std::nullopt, server_msg::Ok{})), s},
      {"frame with re 7", in(R"(82 "re" 07 "msg" 81 "Error" 81 "message" "no")"),
       as<ServerFrame>(frame_of(7, server_msg::Error{"no"})), s},
      {"frame with re 4294967295", in(R"(82 "re" ce ff ff ff ff "msg" "Ok")"),
       as<ServerFrame>(frame_of(0xffffffffU, server_msg::Ok{})), s},
      {"frame keyed by 0 and 1", in(R"(82 00 07 01 "Ok")"),
       as<ServerFrame>(frame_of(7, server_msg::Ok{})), s},
      {"frame keyed by bins", in("82 c4 02 're' 07 c4 03 'msg' a2 'Ok'"),
       as<ServerFrame>(frame_of(7, server_msg::Ok{})), s},
      {"frame: key 2 and its value are skipped", in(R"(83 00 07 02 92 01 02 01 "Ok")"),
       as<ServerFrame>(frame_of(7, server_msg::Ok{})), s},
      {"frame array [7, M]", in(R"(92 07 81 "Ok" c0)"),
       as<ServerFrame>(frame_of(7, server_msg::Ok{})), s},
      {"frame array [nil, M]", in(R"(92 c0 "Ok")"),
       as<ServerFrame>(frame_of(std::nullopt, server_msg::Ok{})), s},
      {"frame array [7]", in("91 07"), as<ServerFrame>(),
       "invalid length 1, expected struct ServerFrame with 2 elements"},
      {"frame array []", in("90"), as<ServerFrame>(),
       "invalid length 0, expected struct ServerFrame with 2 elements"},
      {"frame array [M]", in(R"(91 81 "Ok" c0)"), as<ServerFrame>(),
       "wrong msgpack marker FixMap(1)"},
      {"frame array [7, M, 0]", in(R"(93 07 "Ok" 00)"), as<ServerFrame>(),
       "array had incorrect length, expected 2"},
      {"frame with re 4294967296", in(R"(82 "re" cf 00 00 00 01 00 00 00 00 "msg" "Ok")"),
       as<ServerFrame>(), "invalid value: integer `4294967296`, expected u32"},
      {"frame with re -1", in(R"(82 "re" ff "msg" "Ok")"), as<ServerFrame>(),
       "invalid value: integer `-1`, expected u32"},
      {"frame whose msg is a map of two", in(R"(81 "msg" 82 "Ok" c0 "Ok" c0)"), as<ServerFrame>(),
       "array had incorrect length, expected 2"},
      {"frame without msg", in(R"(81 "re" 07)"), as<ServerFrame>(), "missing field `msg`"},
      {"frame as an empty map", in("80"), as<ServerFrame>(), "missing field `msg`"},
      {"frame with Msg in other letter case", in(R"(81 "Msg" "Ok")"), as<ServerFrame>(),
       "missing field `msg`"},
      {"frame with re twice", in(R"(83 "re" 07 "re" 07 "msg" "Ok")"), as<ServerFrame>(),
       "duplicate field `re`"},
      {"frame with re nil, then a number", in(R"(83 "re" c0 "re" 07 "msg" "Ok")"),
       as<ServerFrame>(), "duplicate field `re`"},
      {"frame with re by name and index", in(R"(83 "re" 07 00 07 "msg" "Ok")"), as<ServerFrame>(),
       "duplicate field `re`"},
      {"frame with msg twice", in(R"(82 "msg" "Ok" "msg" "Ok")"), as<ServerFrame>(),
       "duplicate field `msg`"},
      {"frame with msg nil", in(R"(81 "msg" c0)"), as<ServerFrame>(),
       "invalid type: unit value, expected variant identifier"},
      {"frame from an empty bin", in("c4 00"), as<ServerFrame>(),
       "invalid length 0, expected struct ServerFrame with 2 elements"},
      {"frame from a bin of one", in("c4 01 07"), as<ServerFrame>(),
       "invalid type: integer `7`, expected option"},
      {"frame from a text", in(R"("x")"), as<ServerFrame>(),
       R"(invalid type: string "x", expected struct ServerFrame)"},
      {"frame from the reserved byte", in("c1"), as<ServerFrame>(),
       "wrong msgpack marker Reserved"},
      {"frame from nothing", in(""), as<ServerFrame>(), std::string(kMarkerEof)},
      {"bytes after the frame are not looked at", in(R"(81 "msg" "Ok" c1 c1)"),
       as<ServerFrame>(frame_of(std::nullopt, server_msg::Ok{})), s},
  };
}

// LocalStore.
std::vector<DecodeCase> local_store_cases() {
  // Of the four members only dms is required; the others may be left out, in a map as well as at
  // the end of an array, and then stay empty. Leaving out and nil are not the same here: a nil in
  // place of a map is refused. Unknown keys are skipped with their values.
  const std::string s(kDecodes);
  const Bytes cached = in(kCached);
  // The keys of a store map come out in ascending order, but a list keeps the order in which it
  // was written: under key 3 the entry with time 2 stays before the one with time 1. A key given
  // twice replaces the whole earlier list and does not append to it. A DM entry's id may be left
  // out of an array, so three elements suffice and two do not. In nested records an error is the
  // inner record's own, without a path to it.
  return {
      {"store holding only dms", in(R"(81 "dms" 80)"), as<LocalStore>(LocalStore{}), s},
      {"store keyed by indexes", in("84 00 80 01 80 02 80 03 80"), as<LocalStore>(LocalStore{}), s},
      {"store without dms", in(R"(81 "channels" 80)"), as<LocalStore>(), "missing field `dms`"},
      {"store as an empty map", in("80"), as<LocalStore>(), "missing field `dms`"},
      {"store with dms nil", in(R"(81 "dms" c0)"), as<LocalStore>(),
       "invalid type: unit value, expected a map"},
      {"store with channels nil", in(R"(82 "dms" 80 "channels" c0)"), as<LocalStore>(),
       "invalid type: unit value, expected a map"},
      {"store with dms as an array", in(R"(81 "dms" 90)"), as<LocalStore>(),
       "invalid type: sequence, expected a map"},
      {"store with a dms key as text", in(R"(81 "dms" 81 "x" 90)"), as<LocalStore>(),
       "wrong msgpack marker FixStr(1)"},
      {"store with a dms key out of int64 range",
       in(R"(81 "dms" 81 cf 80 00 00 00 00 00 00 00 90)"), as<LocalStore>(),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"store with an unknown key", in(R"(82 "dms" 80 "future" 92 01 "x")"),
       as<LocalStore>(LocalStore{}), s},
      {"store: a cached message without text",
       in(R"(82 "dms" 80 "channels" 81 09 91 83 "id" 01 "from" 02 "sent_at_ms" 03)"),
       as<LocalStore>(store_with_channels({{9, {CachedMessage{1, 2, std::nullopt, 3}}}})), s},
      {"store: a cached message with text nil",
       in(R"(82 "dms" 80 "channels" 81 09 91 84 "id" 01 "from" 02 "text" c0 "sent_at_ms" 03)"),
       as<LocalStore>(store_with_channels({{9, {CachedMessage{1, 2, std::nullopt, 3}}}})), s},
      {"store: a cached message without sent_at_ms",
       in(R"(82 "dms" 80 "channels" 81 09 91 82 "id" 01 "from" 02)"), as<LocalStore>(),
       "missing field `sent_at_ms`"},
      {"store: a cached message as an array of 3",
       in(R"(82 "dms" 80 "channels" 81 09 91 93 01 02 c0)"), as<LocalStore>(),
       "invalid length 3, expected struct CachedMessage with 4 elements"},
      {"store: a cached message whose id is a text",
       in(R"(82 "dms" 80 "channels" 81 09 91 84 "id" "1")"), as<LocalStore>(),
       "wrong msgpack marker FixStr(1)"},
      {"store: a DM entry without id",
       in(R"(81 "dms" 81 05 91 83 "mine" c3 "text" "hi" "at_ms" 07)"),
       as<LocalStore>(store_with_dms({{5, {DmEntry{true, "hi", 7, std::nullopt}}}})), s},
      {"store: a DM entry as [true, text, 5]", in(R"(81 "dms" 81 05 91 93 c3 "hi" 05)"),
       as<LocalStore>(store_with_dms({{5, {DmEntry{true, "hi", 5, std::nullopt}}}})), s},
      {"store: a DM entry as [true, text, 5, nil]", in(R"(81 "dms" 81 05 91 94 c3 "hi" 05 c0)"),
       as<LocalStore>(store_with_dms({{5, {DmEntry{true, "hi", 5, std::nullopt}}}})), s},
      {"store: a DM entry as [true, text, 5, 8]", in(R"(81 "dms" 81 05 91 94 c3 "hi" 05 08)"),
       as<LocalStore>(store_with_dms({{5, {DmEntry{true, "hi", 5, 8}}}})), s},
      {"store: a DM entry as [true, text]", in(R"(81 "dms" 81 05 91 92 c3 "hi")"), as<LocalStore>(),
       "invalid length 2, expected struct DmEntry with 4 elements"},
      {"store: a DM entry as an array of 5", in(R"(81 "dms" 81 05 91 95 c3 "hi" 05 08 09)"),
       as<LocalStore>(), "array had incorrect length, expected 4"},
      {"store: a DM entry whose mine is 1",
       in(R"(81 "dms" 81 05 91 83 "mine" 01 "text" "hi" "at_ms" 07)"), as<LocalStore>(),
       "invalid type: integer `1`, expected a boolean"},
      {"store: a DM entry as a bin", in(R"(81 "dms" 81 05 91 c4 01 01)"), as<LocalStore>(),
       "invalid type: integer `1`, expected a boolean"},
      {"store: an empty bin in place of a list", in(R"(81 "dms" 81 05 c4 00)"),
       as<LocalStore>(store_with_dms({{5, {}}})), s},
      {"store: dms keys 5, 3, 9 come out ascending, lists as stored",
       in(R"(81 "dms" 83 05 91 93 c3 "a" 01 03 92 93 c2 "b" 02 93 c3 "c" 01 09 90)"),
       as<LocalStore>(store_with_dms(
           {{3, {DmEntry{false, "b", 2, std::nullopt}, DmEntry{true, "c", 1, std::nullopt}}},
            {5, {DmEntry{true, "a", 1, std::nullopt}}},
            {9, {}}})),
       s},
      {"store: a channels key twice keeps the later list",
       in(R"(82 "dms" 80 "channels" 82 09 91 94 01 02 c0 03 09 91 94 04 05 c0 06)"),
       as<LocalStore>(store_with_channels({{9, {CachedMessage{4, 5, std::nullopt, 6}}}})), s},
      {"store as the array [dms]", in("91 80"), as<LocalStore>(LocalStore{}), s},
      {"store as an array of 5", in("95 80 80 80 80 80"), as<LocalStore>(),
       "array had incorrect length, expected 4"},
      {"store as an empty array", in("90"), as<LocalStore>(),
       "invalid length 0, expected struct LocalStore with 4 elements"},
      {"store from an empty bin", in("c4 00"), as<LocalStore>(),
       "invalid length 0, expected struct LocalStore with 4 elements"},
      {"store from a bin of one", in("c4 01 05"), as<LocalStore>(),
       "invalid type: integer `5`, expected a map"},
      {"store cut short", in(R"(82 "dms" 80 "channels")"), as<LocalStore>(),
       std::string(kMarkerEof)},
      {"bytes after the store are not looked at", in(R"(81 "dms" 80 c1)"),
       as<LocalStore>(LocalStore{}), s},
  };
}

// Every case, in the order of the sections above. Each section is a function
// of its own: one function building every case was a slow compile.
std::vector<DecodeCase> decode_cases() {
  // Collects the rows of the sections into one list, so a single test runs them. A new section has
  // to be added to the list below; a function that is not named there is compiled but its rows do
  // not run.
  std::vector<DecodeCase> all;
  // The braces hold pointers to functions of one and the same signature, from which the loop
  // variable's type is deduced. A section with another return type or with parameters would not
  // compile here.
  for (auto* section :
       {&integer_cases, &end_of_input_cases, &text_cases, &bytes_cases, &bool_cases,
        &optional_cases, &count_cases, &container_cases, &depth_cases, &record_form_cases,
        &field_cases, &bin_form_cases, &small_enum_cases, &admin_reply_cases, &server_msg_cases,
        &server_frame_cases, &local_store_cases}) {
    // section() returns a temporary that lives until its inner loop ends. Its rows may therefore
    // be moved out, which spares copying the strings, the input bytes and the value held in each
    // target.
    for (DecodeCase& c : section())
      all.push_back(std::move(c));
  }
  // The list owns what it holds, with no reference back to the sections, so it can be returned and
  // kept for the length of the test.
  return all;
}

// Each row is run and its text compared exactly, punctuation included, and an error's kind is
// checked as well. A row that fails does not stop the following ones, except at the one ASSERT
// below, so a single run shows the deviations together.
TEST(DecodeErrors, EveryFormGivesItsExactOutcome) {
  for (const DecodeCase& c : decode_cases()) {
    // Adds the row's description to the messages of failures in this round of the loop. The checks
    // are the same two lines for each row, so without it a failure would not tell which input it
    // belongs to.
    SCOPED_TRACE(c.what);
    // The input is passed as a span over the row's own bytes. The target does the decoding and the
    // comparison with an expected value; from here on only text and kind matter, whatever the type
    // was.
    const Outcome got = c.target(c.input);
    EXPECT_EQ(got.text, c.expected);
    // The kind is compared only for an expected error whose text has matched. After a wrong text
    // the kind would most likely differ too and repeat the same failure, and after an unwanted
    // success there is no kind to compare.
    if (c.expected != kDecodes && got.text == c.expected) {
      // ASSERT and not EXPECT, because the next line reads the optional and must not run when it
      // is empty. A failure here ends the whole test, including the rows not yet run.
      ASSERT_TRUE(got.kind.has_value());
      EXPECT_EQ(*got.kind, kind_of(c.expected));
    }
  }
}

// --------------------------------------------------------------- diagnostics

struct DiagnosticCase {
  // Plays the same part as in DecodeCase: it is the label that a failure message shows for the
  // row.
  std::string what;
  // A function and not a finished string, so rows with values of different types fit in one table,
  // and the printing happens while the row is being checked and its trace is active.
  std::function<std::string()> text;
  // Compared as a whole, so names, order of fields, spaces and brackets are all part of what the
  // row fixes.
  std::string expected;
};

// Takes the value by copy or move and prints it when called. The type decides what is printed: a
// message is passed wrapped as ServerMsg or AdminReply, so the printing starts from the variant
// and includes its name, while a bare record such as IceServer is passed as it is.
template <class T>
std::function<std::string()> diag(T v) {
  // The value moves into the closure, which outlives the argument. Inside, v is constant, so
  // to_diagnostic must accept a const value.
  return [v = std::move(v)] {
    return to_diagnostic(v);
  };
}

// Gives the inside of a printed byte list, without brackets: for n = 3 it is "7, 7, 7", and for 0
// it is empty. It keeps the rows for 64 and 65 bytes readable.
std::string seven_times(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += i ? ", 7" : "7";
  return out;
}

// Fixes how values look when printed. Tokens and credentials appear as <redacted> while the fields
// around them stay visible, so a type that gains such a field needs a row here. Absent and present
// optionals print as None and Some(...), pairs in parentheses, and a variant without content as
// its name alone.
std::vector<DiagnosticCase> diagnostic_cases() {
  return {
      {"a unit variant: its name alone", diag(ServerMsg{server_msg::Ok{}}), "Ok"},
      {"FriendsChanged", diag(ServerMsg{server_msg::FriendsChanged{}}), "FriendsChanged"},
      {"SignedIn shows user, handle and flags but not the token",
       diag(ServerMsg{server_msg::SignedIn{5, "bob", "s3cret", true, false, true}}),
       R"(SignedIn { user: 5, handle: "bob", token: <redacted>, new_account: true, )"
       R"(has_backup: false, identity_kept: true })"},
      {"Registered hides its token", diag(ServerMsg{server_msg::Registered{5, "s3cret"}}),
       "Registered { user: 5, token: <redacted> }"},
      {"BotCreated hides its token", diag(ServerMsg{server_msg::BotCreated{6, "bot", "s3cret"}}),
       R"(BotCreated { user: 6, handle: "bot", token: <redacted> })"},
      {"WebhookCreated hides its token", diag(ServerMsg{server_msg::WebhookCreated{7, "s3cret"}}),
       "WebhookCreated { id: 7, token: <redacted> }"},
      {"IceServer hides its credential", diag(IceServer{{"turn:a"}, "u", "s3cret"}),
       R"(IceServer { urls: ["turn:a"], username: "u", credential: <redacted> })"},
      {"an empty text", diag(ServerMsg{server_msg::Error{""}}), R"(Error { message: "" })"},
      {"an empty list", diag(ServerMsg{server_msg::Friends{}}), "Friends { friends: [] }"},
      {"text escapes",
       diag(ServerMsg{server_msg::Error{std::string("q\"b\\s\tt\rr\nn") + '\0' + "\x01\x1f\x7f"}}),
       R"(Error { message: "q\"b\\s\tt\rr\nn\0\u{1}\u{1f}\u{7f}" })"},
      {"other characters unchanged", diag(std::string("\xc3\xa9 \xf0\x9f\x98\x80")),
       "\"\xc3\xa9 \xf0\x9f\x98\x80\""},
      {"optional words and nested records",
       diag(ServerMsg{server_msg::ChannelMessage{
           StoredMessage{1, 2, ChannelCiphertext{-3, 1, 4, {}, {1, 2}, "s"}}}}),
       R"(ChannelMessage { message: StoredMessage { id: 1, sent_at_ms: 2, )"
       R"(msg: ChannelCiphertext { )"
       R"(channel: -3, epoch: 1, sender: 4, nonce: [], ciphertext: [1, 2], signature: "s" } } })"},
      {"an absent and a present optional",
       diag(std::vector<CachedMessage>{{1, 2, std::nullopt, 3}, {4, 5, "x", 6}}),
       R"([CachedMessage { id: 1, from: 2, text: None, sent_at_ms: 3 }, )"
       R"(CachedMessage { id: 4, from: 5, text: Some("x"), sent_at_ms: 6 }])"},
      {"pairs and unit enums", diag(ServerMsg{server_msg::Statuses{{{5, Status::Idle}}}}),
       "Statuses { statuses: [(5, Idle)] }"},
      {"a newtype variant", diag(AdminReply{admin_reply::Users{}}), "Users([])"},
      {"64 bytes in full", diag(Bytes(64, 7)), "[" + seven_times(64) + "]"},
      {"longer bytes abbreviated", diag(Bytes(65, 7)), "[" + seven_times(32) + ", ... (65 bytes)]"},
  };
}

// The counterpart of the decoding test for to_diagnostic. The decoding test's own failure messages
// are made by the same function, so if both tests fail, this one is worth looking at first.
TEST(Diagnostics, ValuesPrintInReadableForm) {
  for (const DiagnosticCase& c : diagnostic_cases()) {
    SCOPED_TRACE(c.what);
    // c.text() does the printing here, inside the trace set above, so a failure is reported under
    // the row's description.
    EXPECT_EQ(c.text(), c.expected);
  }
}

}  // namespace
}  // namespace vel::wire
