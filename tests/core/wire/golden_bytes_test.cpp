// Exact bytes of the writer: the integer, text, byte-string and container
// forms at every size boundary, and the reference request frames and records
// byte for byte. The expected bytes are spelled out by hand (fs() only writes
// a short field or variant name as its fixstr), never produced by the code
// under test.
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/wire/client_msg.hpp"
#include "core/wire/frame.hpp"
#include "core/wire/records.hpp"

namespace vel::wire {
namespace {

// Blanks go between pairs and none at the end, so n bytes (n > 0) give 3n - 1 characters and no
// bytes give an empty string. normalized() produces the same form, which is what makes a plain
// string comparison of the two enough; change one and the other has to follow.
std::string to_hex(const Bytes& b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Before each byte but the first: a trailing blank would make every comparison with
    // normalized() fail.
    if (i) {
      out += ' ';
    }
    // High half first, so 0xcd becomes "cd". The digits are lower case, and normalized() does not
    // fold case, so expected bytes must be written in lower case too.
    out += kDigits[b[i] >> 4];
    out += kDigits[b[i] & 0x0f];
  }
  return out;
}

// Expected bytes as written in the table: hex pairs, blanks anywhere.
std::string normalized(std::string_view hex) {
  // All blanks and newlines are dropped before pairing, so a table entry may break anywhere, even
  // in the middle of a pair, and the trailing blanks left by fs() and times() do no harm.
  std::string digits;
  for (char c : hex) {
    if (c != ' ' && c != '\n') {
      digits += c;
    }
  }
  std::string out;
  // Regroups the bare digits in twos: "82ff 02" becomes "82 ff 02". An odd number of digits leaves
  // a single digit at the end, which to_hex() cannot produce, so a mistyped entry fails its case
  // instead of matching by chance.
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    if (i) {
      out += ' ';
    }
    out.append(digits, i, 2);
  }
  return out;
}

// A short name as a fixstr: its header and its ASCII bytes in hex.
std::string fs(std::string_view name) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Ends in a blank so that results can be joined with + to whatever follows in the table.
  auto byte = [](unsigned v) {
    return std::string{kDigits[v >> 4], kDigits[v & 0x0f], ' '};
  };
  // The low five bits of a fixstr header hold the length: "id" gives a2 69 64. Names must be at
  // most 31 bytes. With 32 the length bit is already set in 0xa0, and the header would read a0, an
  // empty text.
  std::string out = byte(0xa0 | static_cast<unsigned>(name.size()));
  // The cast keeps a byte above 0x7f from being sign-extended where char is signed, which would
  // index far outside kDigits.
  for (char c : name)
    out += byte(static_cast<unsigned char>(c));
  return out;
}

// The same hex byte n times.
std::string times(std::string_view byte, std::size_t n) {
  // Builds the body of the long boundary cases, such as 65536 copies of "78" behind the header db
  // 00 01 00 00. Each copy carries its own blank; n = 0 gives an empty string.
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out.append(byte).append(" ");
  return out;
}

// Wraps a value so that it is encoded when the test calls the result, not while the table is being
// built. T selects the encoding under test, so integer cases name it: a plain enc(0) would test
// int instead of int64. The closure owns the value, and T must be copyable because std::function
// requires it.
template <class T>
std::function<Bytes()> enc(T value) {
  return [value = std::move(value)] {
    // A failed encode is recorded without stopping the test, and the empty result then differs
    // from the expected bytes as well, since no case expects zero bytes. The remaining cases still
    // run.
    auto r = encode(value);
    if (!r) {
      ADD_FAILURE() << r.error().text();
    }
    return r ? *r : Bytes{};
  };
}

// Like enc(), but through encode_client_frame(), so that the request cases cover the entry point
// taking a whole ClientFrame. The message is copied into a new frame on each call, which leaves
// the closure unchanged and callable again.
std::function<Bytes()> frame(std::uint32_t id, ClientMsg msg) {
  return [id, msg = std::move(msg)] {
    auto r = encode_client_frame(ClientFrame{id, msg});
    if (!r) {
      ADD_FAILURE() << r.error().text();
    }
    return r ? *r : Bytes{};
  };
}

// Drives the Writer directly, for calls whose output is wanted back to back without a surrounding
// container. The buffer is declared before the writer that fills it, and it starts empty on each
// call.
std::function<Bytes()> with_writer(std::function<void(Writer&)> f) {
  return [f = std::move(f)] {
    Bytes out;
    Writer w(out);
    f(w);
    return out;
  };
}

// The elements are value-initialized, so integers are zeros of one byte each (00). The expected
// bytes of a list are then its header followed by times("00", n), and the list boundaries at 15/16
// and 65535/65536 are easy to spell out.
template <class T>
std::vector<T> count_of(std::size_t n) {
  return std::vector<T>(n);
}

// Keys 0 to n - 1, each with the value 0. std::map iterates in ascending order, so the output is
// 00 00 01 00 02 00 and so on. While keys stay below 128 each takes one byte, which the expected
// bytes of the 15 and 16 entry maps rely on.
std::map<std::int64_t, std::int64_t> keys_0_to(std::int64_t n) {
  std::map<std::int64_t, std::int64_t> m;
  for (std::int64_t k = 0; k < n; ++k)
    m[k] = 0;
  return m;
}

// One row of the table. The bytes are produced late, so that a failure inside the encoder is
// reported under the name of its row.
struct Golden {
  std::string what;
  std::function<Bytes()> produce;
  // Free-form hex; it goes through normalized() before it is compared.
  std::string hex;
};

// The table follows a few rules. Integers take the shortest form that holds the value, whatever
// the C++ type. Records are maps with every field named, absent options written as nil. A variant
// with fields is a one-entry map from its name to those fields; one without is the bare name.
// AckDm in frame 1 shows them together: 82 opens the frame, id is 01, msg is 81 with the key
// AckDm, and its value is 81 with id 05.
std::vector<Golden> golden_cases() {
  using I64 = std::int64_t;
  using U64 = std::uint64_t;
  // Taken from numeric_limits because the smallest int64 cannot be written as a literal: the minus
  // sign is applied to a number that is already too large for the type.
  constexpr I64 kI64Min = std::numeric_limits<I64>::min();
  constexpr I64 kI64Max = std::numeric_limits<I64>::max();
  constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();

  // Fields not set here keep their defaults, and the expected bytes spell those out: nil for
  // avatar, status_until_ms and banner, empty texts, accent 0. Changing a default in Profile or
  // adding a field therefore changes this case; 8b counts the eleven fields.
  Profile bare_profile;
  bare_profile.username = "ann";
  bare_profile.presence = Presence::Online;

  // The other three fields stay absent and are still written, as c0 under their names, so the
  // header is 84 and not 81.
  ProfileOverride status_only;
  status_only.status = "away";

  // Initialized by position, so the order of the fields in WrappedKey matters. Each byte string
  // holds a different single byte, so two swapped fields would show. -5 and -1 fit a negative
  // fixint: fb and ff.
  WrappedKey dm_key{-5, -1, 7, 8, Bytes{1}, Bytes{2}, Bytes{3}, "sig"};

  LocalStore one_dm;
  // Indexing creates thread 3 with an empty list, and the entry goes into it. In the output this
  // is 81 03 91 84: one thread, its key, a list of one, an entry of four fields.
  one_dm.dms[3].push_back(DmEntry{true, "hi", 5, std::nullopt});

  // Negative values are written in two's complement of the chosen width: -33 is one past the
  // fixint range, so d0 and 256 - 33 = 0xdf; -129 no longer fits one byte, so d1 and 65536 - 129 =
  // 0xff7f. Most boundaries come as a pair, the last value of one form and the first of the next.
  return {
      // ---------------------------------------- integers, signed rule (int64)
      {"int64 0", enc<I64>(0), "00"},
      {"int64 127 is the last positive fixint", enc<I64>(127), "7f"},
      {"int64 128", enc<I64>(128), "cc 80"},
      {"int64 255", enc<I64>(255), "cc ff"},
      {"int64 256", enc<I64>(256), "cd 01 00"},
      {"int64 65535", enc<I64>(65535), "cd ff ff"},
      {"int64 65536", enc<I64>(65536), "ce 00 01 00 00"},
      {"int64 4294967295", enc<I64>(4294967295LL), "ce ff ff ff ff"},
      {"int64 4294967296", enc<I64>(4294967296LL), "cf 00 00 00 01 00 00 00 00"},
      {"int64 max uses uint64, never int64", enc<I64>(kI64Max), "cf 7f ff ff ff ff ff ff ff"},
      {"int64 -1", enc<I64>(-1), "ff"},
      {"int64 -32 is the last negative fixint", enc<I64>(-32), "e0"},
      {"int64 -33", enc<I64>(-33), "d0 df"},
      {"int64 -128", enc<I64>(-128), "d0 80"},
      {"int64 -129", enc<I64>(-129), "d1 ff 7f"},
      {"int64 -32768", enc<I64>(-32768), "d1 80 00"},
      {"int64 -32769", enc<I64>(-32769), "d2 ff ff 7f ff"},
      {"int64 -2147483648", enc<I64>(-2147483648LL), "d2 80 00 00 00"},
      {"int64 -2147483649", enc<I64>(-2147483649LL), "d3 ff ff ff ff 7f ff ff ff"},
      {"int64 min", enc<I64>(kI64Min), "d3 80 00 00 00 00 00 00 00"},
      // ----------------------------------------------------- int32, same rule
      {"int32 -5", enc<std::int32_t>(-5), "fb"},
      {"int32 max", enc<std::int32_t>(kI32Max), "ce 7f ff ff ff"},
      {"int32 min", enc<std::int32_t>(kI32Min), "d2 80 00 00 00"},
      // -------------------------------------------- unsigned rule (u64, u32, u8)
      {"uint64 0", enc<U64>(0), "00"},
      {"uint64 127", enc<U64>(127), "7f"},
      {"uint64 128", enc<U64>(128), "cc 80"},
      {"uint64 256", enc<U64>(256), "cd 01 00"},
      {"uint64 65536", enc<U64>(65536), "ce 00 01 00 00"},
      {"uint64 4294967296", enc<U64>(4294967296ULL), "cf 00 00 00 01 00 00 00 00"},
      {"uint64 2^63", enc<U64>(U64{1} << 63), "cf 80 00 00 00 00 00 00 00"},
      {"uint64 max", enc<U64>(std::numeric_limits<U64>::max()), "cf ff ff ff ff ff ff ff ff"},
      {"uint32 255", enc<std::uint32_t>(255), "cc ff"},
      {"uint32 65535", enc<std::uint32_t>(65535), "cd ff ff"},
      {"uint32 max", enc<std::uint32_t>(0xffffffffU), "ce ff ff ff ff"},
      {"uint8 127", enc<std::uint8_t>(127), "7f"},
      {"uint8 max", enc<std::uint8_t>(255), "cc ff"},
      {"writer: a non-negative signed value takes the unsigned forms", with_writer([](Writer& w) {
         w.sint(0);
         // Above 127, so it needs a marker: cc c8. A signed form would take two bytes of payload,
         // d1 00 c8.
         w.sint(200);
         // 70000 is 0x11170, too large for 16 bits, hence ce and four bytes, highest first.
         w.sint(70000);
       }),
       "00 cc c8 ce 00 01 11 70"},
      {"writer: bool and nil", with_writer([](Writer& w) {
         w.boolean(true);
         w.boolean(false);
         w.nil();
       }),
       "c3 c2 c0"},
      // -------------------------------------------------------------- text
      {"empty text", enc(std::string()), "a0"},
      {"text length counts UTF-8 bytes", enc(std::string("\xc3\xa9")), "a2 c3 a9"},
      {"text of 31 bytes is the last fixstr", enc(std::string(31, 'x')), "bf " + times("78", 31)},
      {"text of 32 bytes", enc(std::string(32, 'x')), "d9 20 " + times("78", 32)},
      {"text of 255 bytes", enc(std::string(255, 'x')), "d9 ff " + times("78", 255)},
      {"text of 256 bytes", enc(std::string(256, 'x')), "da 01 00 " + times("78", 256)},
      {"text of 65535 bytes", enc(std::string(65535, 'x')), "da ff ff " + times("78", 65535)},
      {"text of 65536 bytes", enc(std::string(65536, 'x')), "db 00 01 00 00 " + times("78", 65536)},
      // ------------------------------------------------------- byte strings
      {"empty bytes", enc(Bytes{}), "c4 00"},
      {"bytes of 3", enc(Bytes{0, 0x7f, 0xff}), "c4 03 00 7f ff"},
      {"bytes of 255", enc(Bytes(255, 1)), "c4 ff " + times("01", 255)},
      {"bytes of 256", enc(Bytes(256, 1)), "c5 01 00 " + times("01", 256)},
      {"bytes of 65535", enc(Bytes(65535, 1)), "c5 ff ff " + times("01", 65535)},
      {"bytes of 65536", enc(Bytes(65536, 1)), "c6 00 01 00 00 " + times("01", 65536)},
      // ---------------------------------------------- optional, list, pair, map
      {"absent optional", enc(std::optional<I64>{}), "c0"},
      {"absent optional text", enc(std::optional<std::string>{}), "c0"},
      {"present optional", enc(std::optional<I64>{-3}), "fd"},
      {"empty list", enc(std::vector<I64>{}), "90"},
      {"a list of small integers stays an array", enc(std::vector<I64>{1, 2, 3}), "93 01 02 03"},
      {"list of 15", enc(count_of<I64>(15)), "9f " + times("00", 15)},
      {"list of 16", enc(count_of<I64>(16)), "dc 00 10 " + times("00", 16)},
      {"list of 65535", enc(count_of<I64>(65535)), "dc ff ff " + times("00", 65535)},
      {"list of 65536", enc(count_of<I64>(65536)), "dd 00 01 00 00 " + times("00", 65536)},
      {"pair", enc(std::pair<I64, std::int32_t>{5, -1}), "92 05 ff"},
      {"empty map", enc(std::map<I64, I64>{}), "80"},
      {"map entries in ascending key order", enc(std::map<I64, I64>{{3, 1}, {-1, 2}}),
       "82 ff 02 03 01"},
      {"map of 15", enc(keys_0_to(15)),
       "8f 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 "
       "08 00 09 00 0a 00 0b 00 0c 00 0d 00 0e 00"},
      {"map of 16", enc(keys_0_to(16)),
       "de 00 10 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 "
       "08 00 09 00 0a 00 0b 00 0c 00 0d 00 0e 00 0f 00"},
      {"unit enum as its bare name", enc(ChannelKind::Divider), fs("Divider")},
      // ------------------------------------------------------ request frames
      {"frame 1, AckDm for message 5", frame(1, client_msg::AckDm{5}),
       "82 a2 69 64 01 a3 6d 73 67 81 a5 41 63 6b 44 6d 81 a2 69 64 05"},
      {"frame 7, the unit request Friends", frame(7, client_msg::Friends{}),
       "82 a2 69 64 07 a3 6d 73 67 a7 46 72 69 65 6e 64 73"},
      {"frame 3, MyServers", frame(3, client_msg::MyServers{}),
       "82 a2 69 64 03 a3 6d 73 67 a9 4d 79 53 65 72 76 65 72 73"},
      {"request number 127", frame(127, client_msg::Friends{}),
       "82 a2 69 64 7f a3 6d 73 67 a7 46 72 69 65 6e 64 73"},
      {"request number 128 as uint8", frame(128, client_msg::Friends{}),
       "82 a2 69 64 cc 80 a3 6d 73 67 a7 46 72 69 65 6e 64 73"},
      {"request number 256 as uint16", frame(256, client_msg::Friends{}),
       "82 a2 69 64 cd 01 00 a3 6d 73 67 a7 46 72 69 65 6e 64 73"},
      {"request number 65536 as uint32", frame(65536, client_msg::Friends{}),
       "82 a2 69 64 ce 00 01 00 00 a3 6d 73 67 a7 46 72 69 65 6e 64 73"},
      {"request number 4294967295, never a signed marker",
       frame(0xffffffffU, client_msg::Friends{}),
       "82 a2 69 64 ce ff ff ff ff a3 6d 73 67 a7 46 72 69 65 6e 64 73"},
      // ------------------------------------------------------------ requests
      {"Typing in channel 42 without to", enc(ClientMsg{client_msg::Typing{42, std::nullopt}}),
       "81 a6 54 79 70 69 6e 67 82 a7 63 68 61 6e 6e 65 6c 2a a2 74 6f c0"},
      {"GetProfile for user 300 without a server",
       enc(ClientMsg{client_msg::GetProfile{300, std::nullopt}}),
       "81 aa 47 65 74 50 72 6f 66 69 6c 65 82 a4 75 73 65 72 cd 01 2c a6 73 65 72 76 65 72 c0"},
      {"History with limit 50", enc(ClientMsg{client_msg::History{9, std::nullopt, 50}}),
       "81 " + fs("History") + "83 " + fs("channel") + "09 " + fs("before") + "c0 " + fs("limit") +
           "32"},
      {"SetActivity with no activity", enc(ClientMsg{client_msg::SetActivity{std::nullopt}}),
       "81 " + fs("SetActivity") + "81 " + fs("activity") + "c0"},
      {"UploadOneTimeKeys with an empty key list",
       enc(ClientMsg{client_msg::UploadOneTimeKeys{{}}}),
       "81 " + fs("UploadOneTimeKeys") + "81 " + fs("keys") + "90"},
      {"UpdateChannel changing only the topic",
       enc(ClientMsg{client_msg::UpdateChannel{7, std::nullopt, "news"}}),
       "81 " + fs("UpdateChannel") + "83 " + fs("channel") + "07 " + fs("name") + "c0 " +
           fs("topic") + fs("news")},
      {"SetServerProfile without a profile",
       enc(ClientMsg{client_msg::SetServerProfile{3, std::nullopt}}),
       "81 " + fs("SetServerProfile") + "82 " + fs("server") + "03 " + fs("profile") + "c0"},
      {"SetChannelOverride with allow 2048 by the unsigned rule",
       enc(ClientMsg{client_msg::SetChannelOverride{1, 2, 2048, 0}}),
       "81 " + fs("SetChannelOverride") + "84 " + fs("channel") + "01 " + fs("role") + "02 " +
           fs("allow") + "cd 08 00 " + fs("deny") + "00"},
      {"the first UploadPart writes blob as nil",
       enc(ClientMsg{client_msg::UploadPart{std::nullopt, 0, Bytes{0xaa}, false}}),
       "81 " + fs("UploadPart") + "84 " + fs("blob") + "c0 " + fs("index") + "00 " + fs("data") +
           "c4 01 aa " + fs("last") + "c2"},
      {"a later UploadPart writes the blob number",
       enc(ClientMsg{client_msg::UploadPart{77, 1, Bytes{}, true}}),
       "81 " + fs("UploadPart") + "84 " + fs("blob") + "4d " + fs("index") + "01 " + fs("data") +
           "c4 00 " + fs("last") + "c3"},
      {"Admin with the request Check", enc(ClientMsg{client_msg::Admin{admin_request::Check{}}}),
       "81 a5 41 64 6d 69 6e 81 a3 72 65 71 a5 43 68 65 63 6b"},
      // ------------------------------------------------------------- records
      {"AdminRequest Users with an empty query and offset 50",
       enc(AdminRequest{admin_request::Users{"", 50}}),
       "81 a5 55 73 65 72 73 82 a5 71 75 65 72 79 a0 a6 6f 66 66 73 65 74 32"},
      {"Profile without avatar, status expiry and banner", enc(bare_profile),
       "8b " + fs("username") + fs("ann") + fs("avatar") + "c0 " + fs("bio") + "a0 " +
           fs("status") + "a0 " + fs("presence") + fs("Online") + fs("status_emoji") + "a0 " +
           fs("status_until_ms") + "c0 " + fs("banner") + "c0 " + fs("accent") + "00 " +
           fs("activity_kind") + "a0 " + fs("activity") + "a0"},
      {"ProfileOverride setting only the status", enc(status_only),
       "84 a8 75 73 65 72 6e 61 6d 65 c0 a6 61 76 61 74 61 72 c0 a3 62 69 6f c0 a6 73 74 61 74 75 "
       "73 " +
           fs("away")},
      {"Privacy: dms Friends, friend requests Everyone",
       enc(Privacy{Audience::Friends, Audience::Everyone}),
       "82 a3 64 6d 73 a7 46 72 69 65 6e 64 73 af 66 72 69 65 6e 64 5f 72 65 71 75 65 73 74 73 a8 "
       "45 76 65 72 79 6f 6e 65"},
      {"OlmCiphertext with a 3-byte body", enc(OlmCiphertext{0, Bytes{9, 8, 7}}),
       "82 a8 6d 73 67 5f 74 79 70 65 00 a4 62 6f 64 79 c4 03 09 08 07"},
      {"WrappedKey of a direct thread: negative channel and epoch", enc(dm_key),
       "88 " + fs("channel") + "fb " + fs("epoch") + "ff " + fs("recipient") + "07 " +
           fs("wrapper") + "08 " + fs("ephemeral") + "c4 01 01 " + fs("nonce") + "c4 01 02 " +
           fs("ciphertext") + "c4 01 03 " + fs("signature") + fs("sig")},
      {"empty local store: every map written", [] { return *encode_local_store(LocalStore{}); },
       "84 " + fs("dms") + "80 " + fs("channels") + "80 " + fs("dm_floor") + "80 " +
           fs("channel_floor") + "80"},
      {"local store: a DM entry without id writes id as nil",
       [one_dm] { return *encode_local_store(one_dm); },
       "84 " + fs("dms") + "81 03 91 84 " + fs("mine") + "c3 " + fs("text") + fs("hi") +
           fs("at_ms") + "05 " + fs("id") + "c0 " + fs("channels") + "80 " + fs("dm_floor") +
           "80 " + fs("channel_floor") + "80"},
  };
}

// Runs each row through the same steps: produce the bytes, bring both sides to the same hex form,
// compare. The checks do not abort, so one run lists all the rows that differ.
TEST(GoldenBytes, WriterProducesTheReferenceBytes) {
  for (const Golden& c : golden_cases()) {
    // Set before produce() is called, so that failures recorded inside enc() and frame() also
    // carry the name of the row.
    SCOPED_TRACE(c.what);
    const std::string got = to_hex(c.produce());
    const std::string want = normalized(c.hex);
    // 400 characters are reached from 134 bytes on. The length in bytes is recovered from the hex
    // text as size / 3 + 1: the text of 65536 bytes encodes to 65541 bytes, or 196622 characters,
    // and 196622 / 3 + 1 gives 65541 again. The 60 characters shown cover the first 20 bytes,
    // enough for the header.
    if (got.size() > 400 || want.size() > 400) {
      // Long strings: compare whole, report only the size and the head.
      EXPECT_TRUE(got == want) << "got " << got.size() / 3 + 1 << " bytes starting "
                               << got.substr(0, 60) << ", want " << want.size() / 3 + 1
                               << " bytes starting " << want.substr(0, 60);
    } else {
      EXPECT_EQ(got, want);
    }
  }
}

}  // namespace
}  // namespace vel::wire
