#include "core/session/session_blob.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/crypto/labels.hpp"
#include "core/crypto/random.hpp"
#include "core/crypto/sealed.hpp"
#include "core/crypto/wipe.hpp"
#include "core/wire/frame.hpp"
#include "core/wire/utf8.hpp"

namespace vel::session {

namespace {

void append_u32_le(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The caller has checked that four bytes are there.
std::uint64_t read_u32_le(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint64_t>(b[at]) | static_cast<std::uint64_t>(b[at + 1]) << 8 |
         static_cast<std::uint64_t>(b[at + 2]) << 16 | static_cast<std::uint64_t>(b[at + 3]) << 24;
}

bool starts_with(std::span<const std::uint8_t> b, const std::array<std::uint8_t, 4>& magic) {
  return b.size() >= 4 && std::equal(magic.begin(), magic.end(), b.begin());
}

Bytes to_bytes(std::span<const std::uint8_t> b) {
  return {b.begin(), b.end()};
}

constexpr std::size_t kStoreFileIdBytes = 16;
constexpr std::size_t kPiecedHeaderBytes = kPiecedStoreMagic.size() + kStoreFileIdBytes;

// The associated data of one piece: the label, the file id, the piece's
// index and whether it is the last.
Bytes piece_associated_data(std::span<const std::uint8_t> file_id, std::uint32_t index, bool last) {
  const auto label = crypto::label_bytes(crypto::LOCAL_STORE_LABEL);
  Bytes ad(label.begin(), label.end());
  ad.insert(ad.end(), file_id.begin(), file_id.end());
  append_u32_le(ad, index);
  ad.push_back(last ? 1 : 0);
  return ad;
}

// Zeros the texts a piece's copy of the store holds.
void wipe_texts(wire::LocalStore& store) {
  for (auto& [peer, list] : store.dms)
    for (auto& entry : list)
      crypto::wipe_bytes(entry.text);
  for (auto& [channel, list] : store.channels)
    for (auto& message : list)
      if (message.text)
        crypto::wipe_bytes(*message.text);
}

// Appends the records of one opened piece to the store built so far.
void merge_piece(wire::LocalStore& into, wire::LocalStore&& piece) {
  for (auto& [peer, list] : piece.dms) {
    auto& to = into.dms[peer];
    to.insert(to.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  }
  for (auto& [channel, list] : piece.channels) {
    auto& to = into.channels[channel];
    to.insert(to.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  }
  for (const auto& [peer, floor] : piece.dm_floor)
    into.dm_floor.insert_or_assign(peer, floor);
  for (const auto& [channel, floor] : piece.channel_floor)
    into.channel_floor.insert_or_assign(channel, floor);
}

struct PiecesRead {
  wire::LocalStore store;
  std::size_t pieces = 0;  // the pieces that opened and decoded
  bool whole = false;      // every piece up to the final one, and nothing after it
};

// Reads the pieced form piece by piece and stops at the first piece that is
// cut short, does not open or does not decode. The caller has checked the
// magic and that the header is there.
PiecesRead read_pieces(std::span<const std::uint8_t> sealed, StorageKeyView key) {
  PiecesRead out;
  const auto file_id = sealed.subspan(kPiecedStoreMagic.size(), kStoreFileIdBytes);
  const std::uint64_t n = sealed.size();
  std::uint64_t at = kPiecedHeaderBytes;
  for (std::uint32_t index = 0; index < std::numeric_limits<std::uint32_t>::max(); ++index) {
    if (n - at < 4)
      return out;
    const std::uint64_t length = read_u32_le(sealed, static_cast<std::size_t>(at));
    at += 4;
    if (length > n - at)
      return out;
    const auto bytes =
        sealed.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
    bool last = at + length == n;
    auto opened = crypto::open_blob(key, piece_associated_data(file_id, index, last), bytes);
    if (!opened && last) {
      // The pieces after this one were cut off: it still counts (the loop
      // ends with it), the store is not whole.
      opened = crypto::open_blob(key, piece_associated_data(file_id, index, false), bytes);
      last = false;
    }
    if (!opened)
      return out;
    Bytes plain = std::move(opened).value();
    const crypto::WipeOnExit wipe_plain(plain);
    auto piece = wire::decode_local_store(plain);
    if (!piece)
      return out;
    merge_piece(out.store, std::move(piece).value());
    ++out.pieces;
    at += length;
    if (last) {
      out.whole = true;
      return out;
    }
  }
  return out;
}

bool is_pieced(std::span<const std::uint8_t> sealed) {
  return sealed.size() >= kPiecedHeaderBytes && starts_with(sealed, kPiecedStoreMagic);
}

}  // namespace

Bytes pack_session_blob(std::span<const std::uint8_t> sealed_token,
                        std::span<const std::uint8_t> sealed_device,
                        std::span<const std::uint8_t> sealed_store) {
  // Built from the magic, then reserved: g++ 12 misreads an insert into a
  // freshly reserved empty vector as an overflow (-Wstringop-overflow).
  Bytes out(kSealedBlobMagic.begin(), kSealedBlobMagic.end());
  out.reserve(12 + sealed_token.size() + sealed_device.size() + sealed_store.size());
  // A sealed part (token, device state, message cache) never nears 4 GiB.
  append_u32_le(out, static_cast<std::uint32_t>(sealed_token.size()));
  out.insert(out.end(), sealed_token.begin(), sealed_token.end());
  append_u32_le(out, static_cast<std::uint32_t>(sealed_device.size()));
  out.insert(out.end(), sealed_device.begin(), sealed_device.end());
  out.insert(out.end(), sealed_store.begin(), sealed_store.end());
  return out;
}

std::optional<UnpackedBlob> unpack_session_blob(std::span<const std::uint8_t> blob) {
  // All arithmetic in 64 bits: a length read from the blob can be up to
  // 2^32 - 1 and must not wrap when the header size is added.
  const std::uint64_t n = blob.size();
  if (n < 4)
    return std::nullopt;

  UnpackedBlob out;
  const bool sealed = starts_with(blob, kSealedBlobMagic);
  if (sealed || starts_with(blob, kPlainTokenBlobMagic)) {
    out.form = sealed ? SessionBlobForm::Sealed : SessionBlobForm::PlainToken;
    if (n < 8)
      return std::nullopt;
    const std::uint64_t t = read_u32_le(blob, 4);
    if (n < t + 8)
      return std::nullopt;
    const auto token = blob.subspan(8, static_cast<std::size_t>(t));
    if (!sealed && !wire::is_valid_utf8(token))
      return std::nullopt;
    const std::uint64_t r = n - t - 8;
    if (r < 4)
      return std::nullopt;
    const std::size_t device_at = static_cast<std::size_t>(t) + 12;
    const std::uint64_t d = read_u32_le(blob, device_at - 4);
    if (r < d + 4)
      return std::nullopt;
    out.token = to_bytes(token);
    out.sealed_device = to_bytes(blob.subspan(device_at, static_cast<std::size_t>(d)));
    out.sealed_store = to_bytes(blob.subspan(device_at + static_cast<std::size_t>(d)));
    return out;
  }

  out.form = SessionBlobForm::Older;
  const std::uint64_t t = read_u32_le(blob, 0);
  if (n < t + 4)
    return std::nullopt;
  const auto token = blob.subspan(4, static_cast<std::size_t>(t));
  if (!wire::is_valid_utf8(token))
    return std::nullopt;
  out.token = to_bytes(token);
  out.sealed_device = to_bytes(blob.subspan(4 + static_cast<std::size_t>(t)));
  return out;
}

vel::Error unlock_error_context(const crypto::CoreError& cause,
                                std::span<const std::uint8_t> sealed_device,
                                std::span<const std::uint8_t> sealed_store, StorageKeyView key) {
  std::string cache = "none";
  if (!sealed_store.empty()) {
    cache = local_store_opens(sealed_store, key) ? "opens" : "fails";
  }
  std::string message = "unlocking saved keys (key " + std::to_string(key.size()) +
                        " bytes, keys " + std::to_string(sealed_device.size()) +
                        " bytes, message cache " + cache + ")";
  return vel::Error{std::move(message), {cause.text()}};
}

Bytes seal_token(std::string_view token, StorageKeyView key) {
  const std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(token.data()),
                                           token.size());
  return crypto::seal_blob(key, crypto::label_bytes(crypto::TOKEN_LABEL), text);
}

std::optional<std::string> open_token(std::span<const std::uint8_t> sealed, StorageKeyView key) {
  auto opened = crypto::open_blob(key, crypto::label_bytes(crypto::TOKEN_LABEL), sealed);
  if (!opened || !wire::is_valid_utf8(*opened))
    return std::nullopt;
  return std::string(opened->begin(), opened->end());
}

vel::Result<std::vector<Bytes>> encode_local_store_pieces(const wire::LocalStore& store) {
  std::vector<Bytes> pieces;
  wire::LocalStore piece;
  piece.dm_floor = store.dm_floor;
  piece.channel_floor = store.channel_floor;
  // Empty lists carry no records: all go in the first piece.
  for (const auto& [peer, list] : store.dms)
    if (list.empty())
      piece.dms[peer];
  for (const auto& [channel, list] : store.channels)
    if (list.empty())
      piece.channels[channel];
  std::size_t records = 0;
  std::optional<vel::Error> failed;
  // Encodes the piece gathered so far and starts the next one empty.
  const auto flush = [&] {
    auto encoded = wire::encode_local_store(piece);
    wipe_texts(piece);
    piece = wire::LocalStore{};
    records = 0;
    if (!encoded) {
      failed = std::move(encoded).error();
      return false;
    }
    pieces.push_back(std::move(encoded).value());
    return true;
  };
  // Adds one conversation's records, a piece encoded each time one fills.
  const auto add = [&](auto member, std::int64_t key, const auto& list) {
    if (list.empty())
      return true;
    auto* to = &(piece.*member)[key];
    for (const auto& record : list) {
      to->push_back(record);
      if (++records == kStorePieceRecords) {
        if (!flush())
          return false;
        to = &(piece.*member)[key];
      }
    }
    // A list that ended exactly at a piece's end leaves no empty remnant.
    if (to->empty())
      (piece.*member).erase(key);
    return true;
  };
  for (const auto& [peer, list] : store.dms)
    if (!add(&wire::LocalStore::dms, peer, list))
      break;
  if (!failed)
    for (const auto& [channel, list] : store.channels)
      if (!add(&wire::LocalStore::channels, channel, list))
        break;
  if (!failed && (records > 0 || pieces.empty()))
    flush();
  else
    wipe_texts(piece);
  if (failed) {
    for (auto& p : pieces)
      crypto::wipe_bytes(p);
    return std::move(*failed);
  }
  return pieces;
}

Bytes seal_store_pieces(std::vector<Bytes>& pieces, StorageKeyView key) {
  struct WipeAll {
    std::vector<Bytes>& pieces;
    ~WipeAll() {
      for (auto& p : pieces)
        crypto::wipe_bytes(p);
    }
  } const wipe_all{pieces};
  const Bytes file_id = crypto::random_bytes(kStoreFileIdBytes);
  Bytes out(kPiecedStoreMagic.begin(), kPiecedStoreMagic.end());
  out.insert(out.end(), file_id.begin(), file_id.end());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Bytes sealed = crypto::seal_blob(
        key, piece_associated_data(file_id, static_cast<std::uint32_t>(i), i + 1 == pieces.size()),
        pieces[i]);
    // A sealed piece holds a bounded number of records, far below 4 GiB.
    append_u32_le(out, static_cast<std::uint32_t>(sealed.size()));
    out.insert(out.end(), sealed.begin(), sealed.end());
  }
  return out;
}

vel::Result<Bytes> seal_local_store(const wire::LocalStore& store, StorageKeyView key) {
  auto pieces = encode_local_store_pieces(store);
  if (!pieces)
    return pieces.error();
  return seal_store_pieces(*pieces, key);
}

OpenedStore open_local_store(std::span<const std::uint8_t> sealed, StorageKeyView key) {
  if (sealed.empty())
    return {};
  if (is_pieced(sealed)) {
    PiecesRead read = read_pieces(sealed, key);
    // A one-blob store whose random nonce begins with the magic opens no
    // piece and is tried as one blob below.
    if (read.pieces > 0)
      return {std::move(read.store), read.whole, !read.whole};
  }
  auto opened = crypto::open_blob(key, crypto::label_bytes(crypto::LOCAL_STORE_LABEL), sealed);
  if (!opened)
    return {wire::LocalStore{}, false};
  Bytes plain = std::move(opened).value();
  const crypto::WipeOnExit wipe_plain(plain);
  auto store = wire::decode_local_store(plain);
  if (!store)
    return {wire::LocalStore{}, false};
  return {std::move(store).value(), true};
}

bool local_store_opens(std::span<const std::uint8_t> sealed, StorageKeyView key) {
  if (is_pieced(sealed)) {
    const std::uint64_t n = sealed.size();
    if (n - kPiecedHeaderBytes >= 4) {
      const std::uint64_t length = read_u32_le(sealed, kPiecedHeaderBytes);
      if (length <= n - kPiecedHeaderBytes - 4) {
        const auto file_id = sealed.subspan(kPiecedStoreMagic.size(), kStoreFileIdBytes);
        const bool last = kPiecedHeaderBytes + 4 + length == n;
        if (crypto::open_blob(
                key, piece_associated_data(file_id, 0, last),
                sealed.subspan(kPiecedHeaderBytes + 4, static_cast<std::size_t>(length)))
                .ok())
          return true;
      }
    }
  }
  return crypto::open_blob(key, crypto::label_bytes(crypto::LOCAL_STORE_LABEL), sealed).ok();
}

}  // namespace vel::session
