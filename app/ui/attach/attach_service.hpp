// Sending and keeping attachments: a picked file read, prepared and
// uploaded through the core (its bytes kept in the state's attachment
// cache); a received file saved under a new name in the Downloads folder
// and handed to the desktop only when its bytes are of a kind that opens in
// a viewer; and the private folder for recordings and playback copies.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUrl>
#include <functional>

#include "app/content/content.hpp"

namespace vel::app {
class AppState;
}

namespace vel::app::attach {

// Hands a file: address to the desktop; false when it refused.
using Opener = std::function<bool(const QUrl&)>;
// The desktop's own opener.
[[nodiscard]] Opener desktopOpener();

// The folder received files are saved in: Downloads, else Documents.
[[nodiscard]] QString saveFolder();

// This user's private folder for recordings and playback copies, made 0700
// when missing: in the runtime folder, else the cache folder. An existing
// entry that is not a folder of this user with no access for others (a
// link included) is refused. Fails with AttachError.
[[nodiscard]] QString privateFolder();

// The file `name` of the private folder holding `bytes`: written once
// (through a new temporary file of its own, moved into place) and used as
// it is when it is there already. Answers its path; fails with AttachError.
// Blocking.
[[nodiscard]] QString keepPrivateCopy(const QString& name, const QByteArray& bytes);

// Writes `bytes` to a new file of `folder` named by the safe form of
// `name`, numbered " (1)", " (2)", ... past names that are taken; the file
// is created exclusively (never over an existing one, never through a
// link), 0600, and flushed to disk. Answers its path; fails with
// AttachError. Blocking.
[[nodiscard]] QString saveNew(const QString& folder, const QString& name, const QByteArray& bytes);

// What became of a saved file: its path, and whether it was handed to the
// desktop to open (else its folder was shown).
struct Saved {
  QString path;
  bool opened = false;
};
// Saves the bytes (off the UI thread) and opens the file when mayOpen()
// allows it, else shows its folder. A refusal of the desktop to open is not
// a failure.
[[nodiscard]] QFuture<Saved> saveAndOpen(const QString& folder, const QString& name,
                                         const QByteArray& bytes, Opener opener);

// A new id for a tracked upload, never 0 and never given out twice in this
// process.
[[nodiscard]] quint64 newUploadId();

// Reads the picked file at `path` (off the UI thread; its length is checked
// before anything is read), prepares it, uploads it with the state's core
// and keeps the uploaded bytes in the attachment cache. Fails with
// "Files can be up to 32 MB", a read error, or the upload's error. With an
// `uploadId` other than 0 the core reports the upload's progress under it
// (AppState::uploadProgress).
[[nodiscard]] QFuture<content::Attachment> pickAndUpload(AppState& state, const QString& path,
                                                         quint64 uploadId = 0);

// Uploads bytes already prepared as the attachment `draft` (kind, name,
// MIME type and any width, height and length set): the core's upload, the
// cache, and the draft completed with reference, key and size. `uploadId`
// as for pickAndUpload.
[[nodiscard]] QFuture<content::Attachment> upload(AppState& state, content::Attachment draft,
                                                  const QByteArray& bytes, quint64 uploadId = 0);

}  // namespace vel::app::attach
