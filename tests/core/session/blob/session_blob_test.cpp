/*
 * Checks how a saved session is laid out, sealed and opened again. A blob joins a token, a sealed
 * device state and a sealed message store, and the tests pin its byte layout and its older forms
 * before looking at each sealed part. The store is itself cut into pieces that are sealed one by
 * one, so damage can cost the later records while the earlier ones are salvaged. Small byte
 * builders assemble expected or broken input by hand, which keeps those checks independent of the
 * code that writes it. The last tests run the whole path from sealing to reopening and check the
 * error text when unlocking fails.
 */
#include "core/session/session_blob.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/crypto/device.hpp"
#include "core/crypto/labels.hpp"
#include "core/crypto/sealed.hpp"
#include "core/wire/frame.hpp"

namespace vel::session {
namespace {

// A literal converts only up to its first NUL, so zero bytes are written as Bytes lists or through
// u32 instead.
Bytes b(std::string_view s) {
  return {s.begin(), s.end()};
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Lowest byte first, the order the length fields use: 3 becomes 03 00 00 00.
Bytes u32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// Bytes count up from the base, so kKey runs from 0x10 to 0x2f and kOtherKey from 0x80 to 0x9f,
// with no byte in common.
std::array<std::uint8_t, 32> key_of(std::uint8_t base) {
  std::array<std::uint8_t, 32> k{};
  for (std::size_t i = 0; i < k.size(); ++i)
    k[i] = static_cast<std::uint8_t>(base + i);
  return k;
}

const std::array<std::uint8_t, 32> kKey = key_of(0x10);
const std::array<std::uint8_t, 32> kOtherKey = key_of(0x80);

// Small but varied: it fills both message maps and both floor maps, and one channel message has no
// text, so a round trip must keep an absent text apart from an empty one.
wire::LocalStore sample_store() {
  wire::LocalStore s;
  s.channels[7] = {wire::CachedMessage{101, 3, "hello", 1700000000000},
                   wire::CachedMessage{102, 4, std::nullopt, 1700000000500}};
  s.dms[9] = {wire::DmEntry{true, "hi there", 1700000001000, 55}};
  s.channel_floor[7] = 100;
  s.dm_floor[9] = 2;
  return s;
}

// ------------------------------------------------------------- pack / unpack

TEST(SessionBlob, PackGoldenBytes) {
  const Bytes token = {0xaa, 0xbb};
  const Bytes device = {0x01, 0x02, 0x03};
  const Bytes store = {0xff};
  const Bytes blob = pack_session_blob(token, device, store);
  // Reads as the magic, length 2, the token, length 3, the device state, then the store. The store
  // has no length of its own: it takes whatever is left, here the single byte 0xff, 18 bytes in
  // all.
  const Bytes expected = {'O',  'V',  'C',  '3',  0x02, 0x00, 0x00, 0x00, 0xaa,
                          0xbb, 0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0xff};
  EXPECT_EQ(blob, expected);

  auto unpacked = unpack_session_blob(blob);
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(*unpacked, (UnpackedBlob{SessionBlobForm::Sealed, token, device, store}));

  // Nothing at all: 12 bytes of header, every part empty.
  const Bytes empty = pack_session_blob({}, {}, {});
  EXPECT_EQ(empty, cat({b("OVC3"), u32(0), u32(0)}));
  EXPECT_EQ(unpack_session_blob(empty), (UnpackedBlob{SessionBlobForm::Sealed, {}, {}, {}}));
}

// The first four bytes pick the form. Both magics are followed by two length-prefixed parts and
// the store as the rest. Without a magic those bytes are the token length, and everything after
// the token is device state, so the older form has no store to report.
TEST(SessionBlob, TheThreeForms) {
  struct Case {
    const char* name;
    Bytes blob;
    UnpackedBlob expected;
  };
  const std::vector<Case> cases = {
      {"sealed form, store present",
       cat({b("OVC3"), u32(3), {0x00, 0xff, 0x80}, u32(2), {9, 8}, {7, 6, 5}}),
       {SessionBlobForm::Sealed, {0x00, 0xff, 0x80}, {9, 8}, {7, 6, 5}}},
      {"sealed form, no store",
       cat({b("OVC3"), u32(1), {0xfe}, u32(1), {1}}),
       {SessionBlobForm::Sealed, {0xfe}, {1}, {}}},
      {"plain-token form",
       cat({b("OVC2"), u32(3), b("tok"), u32(2), {1, 2}, {3}}),
       {SessionBlobForm::PlainToken, b("tok"), {1, 2}, {3}}},
      {"plain-token form, D = 0 and no store",
       cat({b("OVC2"), u32(3), b("tok"), u32(0)}),
       {SessionBlobForm::PlainToken, b("tok"), {}, {}}},
      {"sealed form, D = 0 and no store",
       cat({b("OVC3"), u32(0), u32(0)}),
       {SessionBlobForm::Sealed, {}, {}, {}}},
      {"older form",
       cat({u32(3), b("tok"), {1, 2, 3}}),
       {SessionBlobForm::Older, b("tok"), {1, 2, 3}, {}}},
      {"older form, empty device state",
       cat({u32(4), b("t\xc3\xa9t")}),
       {SessionBlobForm::Older, b("t\xc3\xa9t"), {}, {}}},
      // Appended bytes of the older form belong to the device state.
      {"older form, trailing bytes",
       cat({u32(1), b("t"), {1}, b("OVC3")}),
       {SessionBlobForm::Older, b("t"), {1, 'O', 'V', 'C', '3'}, {}}},
  };
  for (const auto& c : cases) {
    auto got = unpack_session_blob(c.blob);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.expected) << c.name;
  }
}

// Each blob must give no value rather than a shortened part. The rows break off inside the magic,
// inside a length field and inside a part, and then try text that is not UTF-8 in the forms that
// hold a plain token.
TEST(SessionBlob, CorruptBlobs) {
  const Bytes bad_utf8 = {'t', 0xc3, 0x28};  // an invalid two-byte sequence
  struct Case {
    const char* name;
    Bytes blob;
  };
  // The huge lengths are picked to catch 32-bit wrap-around. A token starts at offset 8, and 8 +
  // 0xfffffff8 wraps to 0, which would pass a naive end check. A device state after an empty token
  // starts at 12, and 12 + 0xfffffffc wraps to 8, again inside the blob.
  const std::vector<Case> cases = {
      {"0 bytes", {}},
      {"1 byte", {'O'}},
      {"2 bytes", {'O', 'V'}},
      {"3 bytes", b("OVC")},
      {"sealed magic only", b("OVC3")},
      {"sealed magic + 1", cat({b("OVC3"), {0}})},
      {"sealed magic + 3", cat({b("OVC3"), {0, 0, 0}})},
      {"plain magic only", b("OVC2")},
      {"plain magic + 2", cat({b("OVC2"), {0, 0}})},
      {"plain magic + 3", cat({b("OVC2"), {0, 0, 0}})},
      {"sealed token past the end", cat({b("OVC3"), u32(5), {1, 2, 3}})},
      {"plain token past the end", cat({b("OVC2"), u32(5), b("abc")})},
      {"token length 2^32 - 1", cat({b("OVC3"), u32(0xffffffff), u32(0), u32(0)})},
      {"token length 2^32 - 8", cat({b("OVC3"), u32(0xfffffff8), u32(0), u32(0)})},
      {"no device length", cat({b("OVC3"), u32(1), {1}, {0, 0, 0}})},
      {"device state past the end", cat({b("OVC3"), u32(1), {1}, u32(3), {1, 2}})},
      {"device length 2^32 - 1", cat({b("OVC3"), u32(0), u32(0xffffffff), {1, 2, 3, 4}})},
      {"device length 2^32 - 4", cat({b("OVC3"), u32(0), u32(0xfffffffc), {1, 2, 3, 4}})},
      {"plain token not UTF-8", cat({b("OVC2"), u32(3), bad_utf8, u32(0)})},
      {"plain token cut inside a sequence", cat({b("OVC2"), u32(2), {'a', 0xe2}, u32(0)})},
      {"older token past the end", cat({u32(4), b("abc")})},
      {"older token length 2^32 - 1", cat({u32(0xffffffff), b("abcdef")})},
      {"older token not UTF-8", cat({u32(3), bad_utf8, {1, 2}})},
      {"older token with a surrogate", cat({u32(3), {0xed, 0xa0, 0x80}})},
      // Only the exact magic counts: "ovc3" is read as an older-form length.
      {"lower-case magic", cat({b("ovc3"), b("x")})},
  };
  for (const auto& c : cases)
    EXPECT_EQ(unpack_session_blob(c.blob), std::nullopt) << c.name;

  // The same bytes that fail as a plain token are fine as a sealed token.
  EXPECT_TRUE(unpack_session_blob(cat({b("OVC3"), u32(3), bad_utf8, u32(0)})));
}

// ------------------------------------------------------------- sealed parts

TEST(SessionBlob, TokenSealedUnderItsOwnLabel) {
  const Bytes sealed = seal_token("secret-token", kKey);
  // Sealing has to hide the token: its text must not appear anywhere in the output.
  EXPECT_EQ(std::string(sealed.begin(), sealed.end()).find("secret-token"), std::string::npos);
  EXPECT_EQ(open_token(sealed, kKey), "secret-token");
  EXPECT_EQ(open_token(sealed, kOtherKey), std::nullopt);

  Bytes damaged = sealed;
  // Byte 30 is past the 24-byte nonce, so the flipped bit lands in the encrypted body and
  // authentication has to notice it.
  damaged[30] ^= 1;
  EXPECT_EQ(open_token(damaged, kKey), std::nullopt);
  EXPECT_EQ(open_token({}, kKey), std::nullopt);

  // Key and text are right here and the label alone is wrong, so a sealed store can't pass for a
  // token.
  const Bytes text = b("secret-token");
  EXPECT_EQ(
      open_token(crypto::seal_blob(kKey, crypto::label_bytes(crypto::LOCAL_STORE_LABEL), text),
                 kKey),
      std::nullopt);
  // Key and label are both right this time, so the blob decrypts and is turned down only because
  // its content isn't UTF-8.
  const Bytes not_utf8 = {0xff, 0xfe};
  EXPECT_EQ(
      open_token(crypto::seal_blob(kKey, crypto::label_bytes(crypto::TOKEN_LABEL), not_utf8), kKey),
      std::nullopt);
}

// The opened flag separates two results that both carry an empty store: having no saved bytes
// counts as opened, while bytes that can't be read do not. A caller that looked at the store alone
// could not tell them apart.
TEST(SessionBlob, LocalStoreOpensOrComesBackEmpty) {
  const wire::LocalStore store = sample_store();
  auto sealed = seal_local_store(store, kKey);
  ASSERT_TRUE(sealed.ok()) << sealed.error().text();

  auto opened = open_local_store(*sealed, kKey);
  EXPECT_TRUE(opened.opened);
  EXPECT_EQ(opened.store, store);

  auto none = open_local_store({}, kKey);
  EXPECT_TRUE(none.opened);
  EXPECT_EQ(none.store, wire::LocalStore{});

  Bytes damaged = *sealed;
  damaged.back() ^= 0x40;
  // These bytes are sealed with the right key and label below, so the failure happens when the
  // opened content is decoded as a store.
  const Bytes not_a_store = {0x93, 0x01, 0x02};
  const std::vector<std::pair<const char*, Bytes>> failing = {
      {"wrong key", *seal_local_store(store, kOtherKey)},
      {"damaged", damaged},
      {"short", Bytes(10, 0)},
      {"sealed as a token", seal_token("t", kKey)},
      {"opens but is no store",
       crypto::seal_blob(kKey, crypto::label_bytes(crypto::LOCAL_STORE_LABEL), not_a_store)},
  };
  for (const auto& [name, bytes] : failing) {
    auto r = open_local_store(bytes, kKey);
    EXPECT_FALSE(r.opened) << name;
    // A failed open must leave a default store, with nothing half-filled from the attempt.
    EXPECT_EQ(r.store, wire::LocalStore{}) << name;
  }
}

// A store of `dms` direct messages with one peer and `channel` messages in
// one channel, its floors set and one empty channel list.
wire::LocalStore store_of(std::size_t dms, std::size_t channel) {
  wire::LocalStore s;
  // Indexing creates the entry even when no message is added, so store_of(0, 0) still has an empty
  // thread and two empty channel lists that a round trip must keep.
  auto& thread = s.dms[9];
  for (std::size_t i = 0; i < dms; ++i)
    thread.push_back(wire::DmEntry{i % 2 == 0, "dm " + std::to_string(i),
                                   1700000000000 + static_cast<std::int64_t>(i),
                                   static_cast<std::int64_t>(i + 1)});
  auto& list = s.channels[7];
  for (std::size_t i = 0; i < channel; ++i)
    list.push_back(wire::CachedMessage{static_cast<std::int64_t>(200 + i), 3,
                                       "m " + std::to_string(i), 1700000000000});
  s.channels[8];  // emptied by a removal: the list stays
  // Sits just below the first channel message number, 200.
  s.channel_floor[7] = 199;
  s.dm_floor[9] = 0;
  return s;
}

// Where each piece of a pieced store starts (its length prefix) and ends.
std::vector<std::pair<std::size_t, std::size_t>> piece_spans(const Bytes& sealed) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  // Skips the header: 4 bytes of magic and 16 bytes of file id.
  std::size_t at = 20;
  // Stops when fewer than four bytes remain, since no length prefix fits. Lengths are not checked
  // against the end, so this is meant for complete stores as seal_local_store returns them.
  while (at + 4 <= sealed.size()) {
    // The length is stored lowest byte first. The top byte is widened before its shift, because
    // shifting a value of 0x80 or more by 24 as an int would reach the sign bit.
    const std::size_t length = sealed[at] | sealed[at + 1] << 8 | sealed[at + 2] << 16 |
                               static_cast<std::size_t>(sealed[at + 3]) << 24;
    // The span includes the prefix: a piece of 100 sealed bytes starting at 20 gives 20 and 124,
    // and the next one starts at 124.
    spans.emplace_back(at, at + 4 + length);
    at += 4 + length;
  }
  return spans;
}

// Builds the associated data each piece is sealed with. The file id ties a piece to one save, the
// index to its place and the last byte to being the final piece, so a moved, foreign or cut-off
// piece shows up although the key is right.
Bytes piece_ad(const Bytes& file_id, std::uint32_t index, bool last) {
  return cat({b(crypto::LOCAL_STORE_LABEL), file_id, u32(index),
              Bytes{last ? std::uint8_t{1} : std::uint8_t{0}}});
}

// A piece holds up to 256 records, so 200 + 56 fits in one and 200 + 57 needs a second. For 300 +
// 300 the split is 256, 256 and 88. A store without records still gets one piece, which carries
// the floors and the empty lists.
TEST(SessionBlob, LocalStoreIsCutIntoPiecesOfBoundedRecords) {
  // The records counted are the dms and the channel messages together.
  const struct {
    std::size_t dms, channel, pieces;
  } cases[] = {
      {0, 0, 1}, {1, 0, 1}, {256, 0, 1}, {257, 0, 2}, {200, 56, 1}, {200, 57, 2}, {300, 300, 3},
  };
  for (const auto& c : cases) {
    const wire::LocalStore store = store_of(c.dms, c.channel);
    auto pieces = encode_local_store_pieces(store);
    ASSERT_TRUE(pieces.ok()) << pieces.error().text();
    EXPECT_EQ(pieces->size(), c.pieces) << c.dms << "+" << c.channel;
    auto sealed = seal_local_store(store, kKey);
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(piece_spans(*sealed).size(), c.pieces);
    // The last piece must end exactly where the store ends, as leftover bytes would count as
    // damage on opening.
    EXPECT_EQ(piece_spans(*sealed).back().second, sealed->size());
    const auto opened = open_local_store(*sealed, kKey);
    EXPECT_TRUE(opened.opened) << c.dms << "+" << c.channel;
    // Salvaged stays false on a full open; it is meant for results that hold only part of the
    // store.
    EXPECT_FALSE(opened.salvaged);
    EXPECT_EQ(opened.store, store) << c.dms << "+" << c.channel;
  }
  // Sealing wipes the encoded pieces it was given.
  auto pieces = encode_local_store_pieces(store_of(3, 3));
  ASSERT_TRUE(pieces.ok());
  (void)seal_store_pieces(*pieces, kKey);
  // Zeroing happens in the caller's own buffers. A buffer that was emptied instead would pass as
  // well, since all_of is true for no elements.
  for (const auto& piece : *pieces)
    EXPECT_TRUE(std::all_of(piece.begin(), piece.end(), [](std::uint8_t x) { return x == 0; }));
}

// The leading bytes tell the two layouts apart, and both must open to the same store. Building the
// pieced one by hand also pins the format itself, which a round trip through the writer alone
// would not do.
TEST(SessionBlob, BothStoreFormsOpenFromTheirLayout) {
  const wire::LocalStore store = sample_store();
  auto encoded = wire::encode_local_store(store);
  ASSERT_TRUE(encoded.ok());

  // The one-blob form older saves wrote: the whole store as one sealed blob.
  const Bytes one_blob =
      crypto::seal_blob(kKey, crypto::label_bytes(crypto::LOCAL_STORE_LABEL), *encoded);
  auto old = open_local_store(one_blob, kKey);
  EXPECT_TRUE(old.opened);
  EXPECT_EQ(old.store, store);
  // This check answers whether the bytes open under a key and must agree with open_local_store for
  // both layouts.
  EXPECT_TRUE(local_store_opens(one_blob, kKey));
  EXPECT_FALSE(local_store_opens(one_blob, kOtherKey));

  // The pieced form, built by hand: two pieces, each a store of its own.
  wire::LocalStore first = store;
  // The first piece keeps the direct messages and all floors, the second has the channels alone,
  // so the expected store appears only if the pieces are merged instead of the later one replacing
  // the earlier.
  first.channels.clear();
  wire::LocalStore second;
  second.channels = store.channels;
  auto first_bytes = wire::encode_local_store(first);
  auto second_bytes = wire::encode_local_store(second);
  ASSERT_TRUE(first_bytes.ok() && second_bytes.ok());
  const Bytes file_id(16, 0x5a);
  // Index and last flag have to match the real position: 0 and not last here, 1 and last for the
  // next piece. Any other values would make the piece fail to open.
  const Bytes piece0 = crypto::seal_blob(kKey, piece_ad(file_id, 0, false), *first_bytes);
  const Bytes piece1 = crypto::seal_blob(kKey, piece_ad(file_id, 1, true), *second_bytes);
  const Bytes pieced = cat({b("OVS1"), file_id, u32(static_cast<std::uint32_t>(piece0.size())),
                            piece0, u32(static_cast<std::uint32_t>(piece1.size())), piece1});
  auto opened = open_local_store(pieced, kKey);
  EXPECT_TRUE(opened.opened);
  EXPECT_EQ(opened.store, store);
  EXPECT_TRUE(local_store_opens(pieced, kKey));
  EXPECT_FALSE(local_store_opens(pieced, kOtherKey));

  // What save writes starts with the magic and a fresh file id each time.
  auto a = seal_local_store(store, kKey);
  auto c = seal_local_store(store, kKey);
  ASSERT_TRUE(a.ok() && c.ok());
  EXPECT_EQ(Bytes(a->begin(), a->begin() + 4), b("OVS1"));
  // Bytes 4 to 19 are the file id. It differs between two saves of the same store, which is what
  // keeps pieces from being mixed between saves.
  EXPECT_NE(Bytes(a->begin() + 4, a->begin() + 20), Bytes(c->begin() + 4, c->begin() + 20));
}

// Pieces are opened in order and reading stops at the first that fails, so what comes back is
// always a prefix of whole pieces, marked as salvaged and not as opened.
TEST(SessionBlob, ADamagedStoreGivesTheRecordsBeforeTheDamage) {
  // 300 dms, 300 channel messages: pieces of dms 0-255 (with the floors),
  // dms 256-299 and channel messages 0-211, channel messages 212-299.
  const wire::LocalStore store = store_of(300, 300);
  auto sealed = seal_local_store(store, kKey);
  ASSERT_TRUE(sealed.ok());
  const auto spans = piece_spans(*sealed);
  ASSERT_EQ(spans.size(), 3u);

  wire::LocalStore first_piece;
  first_piece.dms[9].assign(store.dms.at(9).begin(), store.dms.at(9).begin() + 256);
  first_piece.channels[8];  // the empty lists go with the first piece
  first_piece.channel_floor = store.channel_floor;
  first_piece.dm_floor = store.dm_floor;
  wire::LocalStore two_pieces = store;
  // The second piece starts with the 44 direct messages left over from 300 - 256, which leaves
  // room for 256 - 44 = 212 channel messages.
  two_pieces.channels[7].resize(212);

  // Changes one bit in a fresh copy, so every case starts from the same undamaged store.
  auto with_flip = [&](std::size_t at) {
    Bytes d = *sealed;
    d[at] ^= 0x08;
    return d;
  };
  auto without = [&](std::size_t from, std::size_t to) {
    Bytes d = *sealed;
    d.erase(d.begin() + static_cast<std::ptrdiff_t>(from),
            d.begin() + static_cast<std::ptrdiff_t>(to));
    return d;
  };
  // A piece of the same key taken from another save of the store.
  auto other = seal_local_store(store, kKey);
  ASSERT_TRUE(other.ok());
  const auto other_spans = piece_spans(*other);
  Bytes mixed(sealed->begin(), sealed->begin() + static_cast<std::ptrdiff_t>(spans[1].first));
  mixed.insert(mixed.end(), other->begin() + static_cast<std::ptrdiff_t>(other_spans[1].first),
               other->end());
  // Puts the pieces in the order 0, 2, 1. The piece now in second place was sealed with index 2
  // and fails there, and the intact piece 1 behind it is not used.
  Bytes swapped(sealed->begin(), sealed->begin() + static_cast<std::ptrdiff_t>(spans[1].first));
  swapped.insert(swapped.end(), sealed->begin() + static_cast<std::ptrdiff_t>(spans[2].first),
                 sealed->end());
  swapped.insert(swapped.end(), sealed->begin() + static_cast<std::ptrdiff_t>(spans[1].first),
                 sealed->begin() + static_cast<std::ptrdiff_t>(spans[2].first));
  Bytes trailing = *sealed;
  trailing.push_back(0);
  Bytes long_length = *sealed;
  // Offset 3 is the top byte of the little-endian length, so the piece now claims at least
  // 0x7f000000 bytes, far past the end.
  long_length[spans[2].first + 3] = 0x7f;

  // Flips at start + 40 skip the 4-byte length and the 24-byte nonce and land in the body. The
  // file id is part of every piece's associated data, so one bad bit there loses everything. With
  // the last piece cut off, piece 1 was not sealed as the last, which reveals the gap. One extra
  // byte costs the third piece, because it was sealed as last but no longer ends the data.
  const struct {
    const char* name;
    Bytes bytes;
    const wire::LocalStore* expected;  // null: nothing salvaged
  } cases[] = {
      {"flip in the last piece", with_flip(sealed->size() - 1), &two_pieces},
      {"flip in the middle piece", with_flip(spans[1].first + 40), &first_piece},
      {"flip in the first piece", with_flip(spans[0].first + 40), nullptr},
      {"flip in the file id", with_flip(10), nullptr},
      {"last piece cut off", without(spans[2].first, spans[2].second), &two_pieces},
      {"last piece cut short", Bytes(sealed->begin(), sealed->end() - 5), &two_pieces},
      {"a piece of another save", mixed, &first_piece},
      {"pieces reordered", swapped, &first_piece},
      {"bytes after the last piece", trailing, &two_pieces},
      {"a length past the end", long_length, &two_pieces},
      {"header only", Bytes(sealed->begin(), sealed->begin() + 20), nullptr},
      {"opened with another key", *sealed, nullptr},
  };
  for (const auto& c : cases) {
    // The row's name selects the key, so renaming that row would open it with kKey and break its
    // expectation.
    const bool other_key = std::string_view(c.name) == "opened with another key";
    const auto r = open_local_store(c.bytes, other_key ? kOtherKey : kKey);
    EXPECT_FALSE(r.opened) << c.name;
    // Salvaged must be true exactly when at least one leading piece opened, so callers can tell a
    // partial store from a total loss.
    EXPECT_EQ(r.salvaged, c.expected != nullptr) << c.name;
    EXPECT_EQ(r.store, c.expected ? *c.expected : wire::LocalStore{}) << c.name;
  }
}

// Both parts are sealed with the same key, so the key alone can't tell them apart: each opener
// still has to refuse the other's bytes, or swapped parts of a blob could go unnoticed.
TEST(SessionBlob, DeviceStateAndStoreAreNotInterchangeable) {
  crypto::CryptoDevice device;
  auto sealed_device = crypto::seal_device_pickle(device, kKey);
  ASSERT_TRUE(sealed_device.ok());
  auto sealed_store = seal_local_store(sample_store(), kKey);
  ASSERT_TRUE(sealed_store.ok());

  EXPECT_FALSE(open_local_store(*sealed_device, kKey).opened);
  EXPECT_FALSE(crypto::open_device_pickle(*sealed_store, kKey).ok());
}

TEST(SessionBlob, SealedPartsRoundTripThroughTheBlob) {
  crypto::CryptoDevice device;
  // Gives the device something beyond its identity to restore, which the reopened copy is asked
  // for at the end.
  device.create_channel_key(42, 1);
  auto sealed_device = crypto::seal_device_pickle(device, kKey);
  ASSERT_TRUE(sealed_device.ok());
  auto sealed_store = seal_local_store(sample_store(), kKey);
  ASSERT_TRUE(sealed_store.ok());
  const Bytes blob = pack_session_blob(seal_token("tok-1", kKey), *sealed_device, *sealed_store);

  // The saved blob carries the token only sealed.
  EXPECT_EQ(std::string(blob.begin(), blob.end()).find("tok-1"), std::string::npos);

  // From here on only the packed bytes are used, so each part has to come back with its exact
  // bounds: one byte too many or too few would make its open fail.
  auto parts = unpack_session_blob(blob);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->form, SessionBlobForm::Sealed);
  EXPECT_EQ(open_token(parts->token, kKey), "tok-1");
  auto reopened = crypto::open_device_pickle(parts->sealed_device, kKey);
  ASSERT_TRUE(reopened.ok());
  // Identity and channel key are compared separately, as a freshly made device could open without
  // error and still have neither.
  EXPECT_EQ(reopened->public_identity(), device.public_identity());
  EXPECT_TRUE(reopened->has_channel_key(42, 1));
  auto store = open_local_store(parts->sealed_store, kKey);
  EXPECT_TRUE(store.opened);
  EXPECT_EQ(store.store, sample_store());
}

// ------------------------------------------------------------- unlock error

TEST(SessionBlob, UnlockErrorText) {
  crypto::CryptoDevice device;
  auto sealed_device = crypto::seal_device_pickle(device, kKey);
  ASSERT_TRUE(sealed_device.ok());
  auto sealed_store = seal_local_store(sample_store(), kKey);
  ASSERT_TRUE(sealed_store.ok());
  // The size is measured rather than written as a number, so the expected texts hold when the
  // sealed device state changes length.
  const std::string d = std::to_string(sealed_device->size());

  // Opened with another key: the device fails, the cache tells which case.
  auto failure = crypto::open_device_pickle(*sealed_device, kOtherKey);
  ASSERT_FALSE(failure.ok());
  const crypto::CoreError& cause = failure.error();
  ASSERT_EQ(cause.text(), "decryption failed");

  // Store and key are spans that own nothing, so sealed_store and both keys have to outlive the
  // table. An empty store span stands for having no message cache.
  struct Case {
    std::span<const std::uint8_t> store;
    std::span<const std::uint8_t, 32> key;
    std::string message;
  };
  // The word after "message cache" comes from trying the store with the same key. If it fails too,
  // the key is the likely cause; if it opens, the key is right and the damage is in the device
  // state.
  const std::vector<Case> cases = {
      {{},
       kOtherKey,
       "unlocking saved keys (key 32 bytes, keys " + d + " bytes, message cache none)"},
      {*sealed_store, kOtherKey,
       "unlocking saved keys (key 32 bytes, keys " + d + " bytes, message cache fails)"},
      // Store opens but the device does not: the device state itself is damaged.
      {*sealed_store, kKey,
       "unlocking saved keys (key 32 bytes, keys " + d + " bytes, message cache opens)"},
  };
  for (const auto& c : cases) {
    const vel::Error e = unlock_error_context(cause, *sealed_device, c.store, c.key);
    EXPECT_EQ(e.message, c.message);
    // The original error is kept as a separate cause and not merged into the message; text() joins
    // the two with a colon, as the last check shows.
    EXPECT_EQ(e.causes, std::vector<std::string>{"decryption failed"});
  }

  // D = 0: an empty device state reports 0 bytes.
  const vel::Error empty = unlock_error_context(crypto::CoreError::decrypt(), {}, {}, kKey);
  EXPECT_EQ(empty.text(),
            "unlocking saved keys (key 32 bytes, keys 0 bytes, message cache none): "
            "decryption failed");
}

}  // namespace
}  // namespace vel::session
