// What the attachment screens decide: the MIME type a picked file is sent
// with, how a picked picture is prepared, the size and time texts, the box
// an inline picture takes, how a received file's name is shown and saved,
// and which received files may be handed to the desktop to open.
//
// Everything about a received file (its name, MIME type, width and height)
// was written by the sender: names are cleaned before they are shown or
// saved, and what may be opened is judged by the file's bytes alone.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <optional>

#include "app/bindings/exceptions.hpp"

namespace vel::app::attach {

// The largest file that is sent, and the largest picture sent unchanged.
inline constexpr qint64 kMaxFileBytes = 33'554'432;
inline constexpr qint64 kMaxPhotoBytes = 3'145'728;
inline constexpr int kMaxPhotoSide = 4'096;
// The longer side of a picture that had to be prepared.
inline constexpr int kPreparedSide = 2'048;
// The box an inline picture fits into, and the one it takes without a size.
inline constexpr int kInlineSide = 320;
inline constexpr int kInlineDefaultWidth = 320;
inline constexpr int kInlineDefaultHeight = 240;
// The largest side a sender's width or height is taken at.
inline constexpr int kMaxDeclaredSide = 16'384;

// A failure the attachment code reports to the user as it stands.
class AttachError : public VelException {
 public:
  using VelException::VelException;
  void raise() const override { throw *this; }
  [[nodiscard]] AttachError* clone() const override { return new AttachError(*this); }
};

// "Files can be up to 32 MB".
[[nodiscard]] QString tooLargeText();
// Fails with tooLargeText() above the limit.
void checkFileSize(qint64 bytes);

// The MIME type for a file name by its extension (the text after the last
// ".", lower-cased); "application/octet-stream" for any other or none.
[[nodiscard]] QString mimeFor(const QString& name);

// "512 B", "2 KB", "1.5 MB".
[[nodiscard]] QString sizeLabel(qint64 bytes);

// Minutes and seconds of a length in milliseconds, rounded to whole seconds
// (half a second up): 65'400 -> "1:05".
[[nodiscard]] QString mmss(qint64 ms);

// A picture ready to upload: its bytes and size in pixels.
struct PreparedPhoto {
  QByteArray bytes;
  int width = 0;
  int height = 0;
};
// The picture as it is when it holds at most kMaxPhotoBytes and neither
// side exceeds kMaxPhotoSide; else its first frame scaled so that the longer
// side is kPreparedSide, as PNG. Fails (AttachError) for what is no picture.
[[nodiscard]] PreparedPhoto preparePhoto(const QByteArray& bytes);

// What a picked file is sent as: kind "image" with the prepared picture, or
// "file" with the bytes as picked.
struct Outgoing {
  QString kind;
  QString name;
  QString mime;
  QByteArray bytes;
  std::optional<int> width;
  std::optional<int> height;
};
// The last component of a picked path (split at "/" and "\").
[[nodiscard]] QString pickedName(const QString& path);
// The picked file `name` with `bytes`: its MIME type by name; an "image/"
// type that decodes is prepared and goes as "image", anything else as
// "file". Fails with tooLargeText() above kMaxFileBytes.
[[nodiscard]] Outgoing outgoing(const QString& name, const QByteArray& bytes);

// A sender's width or height: none for absent, zero or negative; clamped
// to kMaxDeclaredSide.
[[nodiscard]] std::optional<int> declaredSide(std::optional<qint64> value);
// The inline box of a picture of that width and height: the default box
// without both, scaled down (never up) to fit kInlineSide by kInlineSide.
[[nodiscard]] QSize inlineBox(std::optional<qint64> width, std::optional<qint64> height);

// A received name as it may be shown: control and directional formatting
// characters removed, the rest led by a left-to-right mark so that the
// extension shows where it is written (at the end); "file" for nothing.
[[nodiscard]] QString displayName(const QString& name);
// A received name as it may be saved: path separators and the characters
// that are not allowed in file names (\ / : * ? " < > |) become "_",
// control and directional characters and leading dots and blanks go;
// "file" for nothing.
[[nodiscard]] QString safeFileName(const QString& name);
// The n-th candidate for a safe name: the name itself for 0, else the stem,
// " (n)" and the extension (from the last "." on; none when the last "."
// starts the name or there is none).
[[nodiscard]] QString numberedName(const QString& name, int n);

// Whether a received file may be handed to the desktop to open: its bytes
// are a picture, sound, video, plain text, PDF or office document, and the
// type its name gives (if any) is one of those as well, so that neither a
// disguised program nor a name that makes the desktop run it is opened.
// `head` is the start of the file (its first few KiB suffice).
[[nodiscard]] bool mayOpen(const QString& savedName, const QByteArray& head);

// Voice messages: recorded at these settings, looked at every tick,
// stopped and sent past the longest length, dropped below the shortest.
inline constexpr int kVoiceRate = 44'100;
inline constexpr int kVoiceChannels = 1;
inline constexpr int kVoiceBitRate = 64'000;
inline constexpr int kVoiceTickMs = 250;
inline constexpr qint64 kVoiceMaxMs = 300'000;
inline constexpr qint64 kVoiceMinMs = 600;
// Whether a recording of that length is sent.
[[nodiscard]] bool keepsRecording(qint64 lengthMs);
// Whether a tick at that elapsed time stops and sends the recording.
[[nodiscard]] bool recordingLimitReached(qint64 elapsedMs);
// The file of a new recording, started at `startMs` since the epoch.
[[nodiscard]] QString recordingName(qint64 startMs);
// The playback copy of the voice message `id`: named by a digest of the
// reference, so that no sender's text becomes a file name.
[[nodiscard]] QString playbackName(const QString& id);
// The share of a voice message played, kept within 0 and 1; 0 without a
// length.
[[nodiscard]] double playedShare(qint64 positionMs, std::optional<qint64> lengthMs);

}  // namespace vel::app::attach
