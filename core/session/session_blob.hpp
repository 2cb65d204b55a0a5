// The saved session: one byte string that the UI keeps in its session file.
//
// Sealed form (written by save; every length u32 little-endian):
//   "OVC3" | T | sealed token (T) | D | sealed device state (D) | sealed local store (the rest)
// Plain-token form (read only): the same layout under "OVC2", with the token's
// UTF-8 text in place of the sealed token.
// Older form (read only): T | token text (T) | sealed device state (the rest);
// it has no local store.
//
// The token and the local store are sealed under the storage key with their
// own labels (TOKEN_LABEL, LOCAL_STORE_LABEL); the device state is sealed by
// seal_device_pickle. The forms are told apart by their first four bytes.
//
// Sealed local store, pieced form (written by save):
//   "OVS1" | file id (16 random bytes) | { P | sealed piece (P) } ...
// Each piece is the encoded store of at most kStorePieceRecords records (the
// first piece also carries the floors), sealed on its own under the
// associated data LOCAL_STORE_LABEL | file id | piece index (u32) | last (one
// byte, 1 for the final piece). So a damaged piece costs only the records
// from it on: the pieces before it still open, and none can be moved, dropped
// from the end or taken from another file unseen.
// One-blob form (read only): the whole encoded store sealed as one blob under
// LOCAL_STORE_LABEL.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/error.hpp"
#include "core/crypto/primitives.hpp"
#include "core/wire/records.hpp"
#include "core/wire/result.hpp"

namespace vel::session {

using Bytes = std::vector<std::uint8_t>;
using StorageKeyView = std::span<const std::uint8_t, 32>;

inline constexpr std::array<std::uint8_t, 4> kSealedBlobMagic = {'O', 'V', 'C', '3'};
inline constexpr std::array<std::uint8_t, 4> kPlainTokenBlobMagic = {'O', 'V', 'C', '2'};
inline constexpr std::array<std::uint8_t, 4> kPiecedStoreMagic = {'O', 'V', 'S', '1'};
inline constexpr std::size_t kStorePieceRecords = 256;

enum class SessionBlobForm {
  Sealed,      // written by save
  PlainToken,  // "OVC2": the token in clear
  Older,       // no magic, no local store
};

struct UnpackedBlob {
  SessionBlobForm form = SessionBlobForm::Sealed;
  // The sealed token (sealed form) or the token's UTF-8 text (the other two).
  Bytes token;
  Bytes sealed_device;
  // Empty when the blob carries no local store (always for the older form).
  Bytes sealed_store;
  bool operator==(const UnpackedBlob&) const = default;
};

// The sealed form around the three sealed parts. Cannot fail.
Bytes pack_session_blob(std::span<const std::uint8_t> sealed_token,
                        std::span<const std::uint8_t> sealed_device,
                        std::span<const std::uint8_t> sealed_store);

// The parts of a blob in any of the three forms, or none when the bytes are
// not a saved session (too short, a length past the end, a token text that is
// not UTF-8).
std::optional<UnpackedBlob> unpack_session_blob(std::span<const std::uint8_t> blob);

// The error of a device state that does not open:
// "unlocking saved keys (key 32 bytes, keys {D} bytes, message cache {none|opens|fails})"
// caused by the opening error. The message cache part tells whether the
// sealed store opens under the same key, which separates a wrong key from a
// damaged device state.
vel::Error unlock_error_context(const crypto::CoreError& cause,
                                std::span<const std::uint8_t> sealed_device,
                                std::span<const std::uint8_t> sealed_store, StorageKeyView key);

// The sign-in token sealed under the storage key with TOKEN_LABEL. Throws
// RandomSourceFailure.
Bytes seal_token(std::string_view token, StorageKeyView key);

// The token of a sealed token; none when it does not open or is not UTF-8.
std::optional<std::string> open_token(std::span<const std::uint8_t> sealed, StorageKeyView key);

// The local store cut into the encoded pieces of the pieced form, in order:
// the dms by ascending peer, then the channels by ascending id, each list in
// its order, at most kStorePieceRecords records a piece; the floors and every
// empty list go in the first. Always at least one piece. The encoder's error
// otherwise. The caller wipes the pieces once sealed (seal_store_pieces does).
vel::Result<std::vector<Bytes>> encode_local_store_pieces(const wire::LocalStore& store);

// The pieced form of encoded pieces, sealed under the storage key; wipes the
// pieces. Throws RandomSourceFailure.
Bytes seal_store_pieces(std::vector<Bytes>& pieces, StorageKeyView key);

// The local store in the pieced form under the storage key; the encoder's
// error otherwise. Throws RandomSourceFailure.
vel::Result<Bytes> seal_local_store(const wire::LocalStore& store, StorageKeyView key);

struct OpenedStore {
  wire::LocalStore store;
  // False when a non-empty sealed store did not open or decode whole; true
  // for an opened store and for an empty input.
  bool opened = true;
  // True when a store that did not open whole still gave the records of its
  // pieces before the first damaged one (then in `store`).
  bool salvaged = false;
};

// The local store of a sealed store in either form. An empty input gives an
// empty store. A store that does not open whole gives what its pieces before
// the damage hold (a one-blob store, or a damaged first piece, gives an empty
// store): losing the message cache is not an error.
OpenedStore open_local_store(std::span<const std::uint8_t> sealed, StorageKeyView key);

// True when a sealed store of either form opens under the key as far as its
// first piece (the one-blob form: as a whole).
bool local_store_opens(std::span<const std::uint8_t> sealed, StorageKeyView key);

}  // namespace vel::session
