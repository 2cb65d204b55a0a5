// Bytes between the device and the server: end-to-end encrypted files
// (attachments and voice messages) in numbered parts, pictures stored whole
// and named by reference, and the preview card of a web address.
//
// The texts these calls hand to the UI and take back:
//   file reference   "blob:" and the blob id in decimal
//   file key text    the 32-byte file key as 64 lower-case hex digits (either
//                    case is read back)
//   media reference  "media:" and the media id in decimal
// An id read back is a signed 64-bit decimal: an optional sign, one or more
// digits, nothing else.
//
// None of these calls takes the client lock or touches the local store; each
// sends over the session's current connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/api/call.hpp"
#include "core/api/records.hpp"
#include "core/crypto/files.hpp"
#include "core/session/session_blob.hpp"

namespace vel::api {

using session::Bytes;

// A download reads at most this many parts, so an upload refuses a file that
// would need more: its reference could never be read back whole.
inline constexpr std::size_t kMaxFileParts = 64;
inline constexpr std::size_t kMaxFileBytes = kMaxFileParts * crypto::kFileChunkBytes;

// Seals `data` under a new file key and uploads its parts one after the
// other. A file above kMaxFileBytes fails with "file is too large" before
// anything is sealed or sent. Wrong reply: "unexpected reply".
Task<vel::Result<UiUpload>> upload_file(AppPtr app, Bytes data);

// upload_file that also reports how far it has got: after each part the
// server stored, the event UploadProgress with `upload` (the caller's own
// id for this upload), the sealed bytes stored so far and the sealed size of
// the whole file goes to the session's event stream. The last report, sent
// before the call answers, has both equal. A failed or refused upload
// reports nothing further; with no event stream open the reports are
// dropped.
Task<vel::Result<UiUpload>> upload_file_tracked(AppPtr app, std::uint64_t upload, Bytes data);

// Reads parts 0, 1, ... (at most 64) of the referenced file and opens each
// with the key, until a part marked last. "bad file key", "not a file",
// "file is incomplete", the part's decryption error; wrong reply:
// "unexpected reply". A failed download returns nothing of what it read.
Task<vel::Result<Bytes>> download_file(AppPtr app, std::string reference, std::string key);

// Stores a picture; its media reference. Wrong reply: "unexpected reply …".
Task<vel::Result<std::string>> upload_media(AppPtr app, Bytes data);

// The picture of a media reference. A text that is no media reference fails
// with "not an image reference" and sends nothing. Wrong reply:
// "unexpected reply …".
Task<vel::Result<Bytes>> media(AppPtr app, std::string reference);

// The server's preview of the address, none when it has none. Wrong reply:
// "unexpected reply".
Task<vel::Result<std::optional<UiLinkPreview>>> link_preview(AppPtr app, std::string url);

}  // namespace vel::api
