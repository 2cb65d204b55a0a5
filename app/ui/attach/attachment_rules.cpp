/*
 * Turns names, bytes and numbers into the decisions about attachments, keeping nothing between
 * calls but constant tables. For sending, outgoing() takes the type from the name and has
 * preparePhoto() decode and, if needed, shrink a picture, falling back to a plain file when that
 * fails. For receiving, names lose their hidden characters before they are shown or saved, and
 * mayOpen() weighs the type of the bytes against the types of the saved name. The remaining
 * functions make texts, boxes and limits out of numbers that may be absent or out of range.
 */
#include "app/ui/attach/attachment_rules.hpp"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace vel::app::attach {

namespace {

// What a picked picture may cost to decode.
constexpr int kDecodeLimitMiB = 256;
// Both limits are needed: 50,000 by 100 pixels is small in area but fails on its side, while
// 30,000 by 30,000 passes on its sides but has 900 million pixels.
constexpr int kMaxPickedSide = 30'000;
constexpr qint64 kMaxPickedPixels = 50'000'000;
// The longest saved name, in UTF-8 bytes (file systems allow 255).
constexpr int kMaxSavedNameBytes = 200;

// Marks, embeddings, overrides and isolates. An override such as U+202E reverses what follows, so
// "photo", U+202E, "gpj.exe" would show as "photoexe.jpg".
bool isDirectional(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool isControl(char32_t c) {
  // Besides the control ranges, U+2028 and U+2029 count, as they would break a name across lines.
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

// The name without control and directional characters.
QString withoutHidden(const QString& name) {
  QString out;
  out.reserve(name.size());
  // Goes by whole code points, so a character stored as a surrogate pair is tested and copied as
  // one.
  for (const char32_t c : name.toUcs4()) {
    if (isControl(c) || isDirectional(c))
      continue;
    out.append(QString::fromUcs4(&c, 1));
  }
  return out;
}

// The position of the extension's "." of `name`, or -1 without one.
qsizetype extensionDot(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A dot at position 0 starts a hidden name and no extension: ".profile" gives -1, "a.tar.gz"
  // gives 5.
  return dot > 0 ? dot : -1;
}

// The types a received file may be opened as.
bool openableType(const QString& type) {
  static const QStringList exact = {
      QStringLiteral("text/plain"),
      QStringLiteral("application/pdf"),
      QStringLiteral("application/msword"),
      QStringLiteral("application/vnd.ms-excel"),
      QStringLiteral("application/vnd.ms-powerpoint"),
      QStringLiteral("application/rtf"),
  };
  if (exact.contains(type))
    return true;
  // Scalable pictures carry scripts and links: they are not opened.
  if (type == QLatin1String("image/svg+xml") || type == QLatin1String("image/svg+xml-compressed"))
    return false;
  // The SVG test has to stay above this line, since "image/" would accept both of its types.
  return type.startsWith(QLatin1String("image/")) || type.startsWith(QLatin1String("audio/")) ||
         type.startsWith(QLatin1String("video/")) ||
         type.startsWith(QLatin1String("application/vnd.openxmlformats-officedocument.")) ||
         type.startsWith(QLatin1String("application/vnd.oasis.opendocument."));
}

// The types whose files may be recognised only as an archive by their bytes. PDF and RTF are not
// among them, so an archive under such a name is not opened.
bool officeType(const QString& type) {
  return type == QLatin1String("application/msword") ||
         type == QLatin1String("application/vnd.ms-excel") ||
         type == QLatin1String("application/vnd.ms-powerpoint") ||
         type.startsWith(QLatin1String("application/vnd.openxmlformats-officedocument.")) ||
         type.startsWith(QLatin1String("application/vnd.oasis.opendocument."));
}

QImage decodePicked(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  // Holds also for pictures whose header gives no size. 50 million pixels at 4 bytes take about
  // 191 MiB and still fit.
  reader.setAllocationLimit(kDecodeLimitMiB);
  // Read from the header, so an oversized picture is refused before memory is spent on its pixels.
  const QSize declared = reader.size();
  if (declared.isValid() &&
      (declared.width() > kMaxPickedSide || declared.height() > kMaxPickedSide ||
       static_cast<qint64>(declared.width()) * declared.height() > kMaxPickedPixels))
    throw AttachError(QStringLiteral("The picture is too large to send as a picture."));
  QImage image = reader.read();
  if (image.isNull() || image.width() <= 0 || image.height() <= 0)
    throw AttachError(QStringLiteral("Could not read the picture: %1").arg(reader.errorString()));
  return image;
}

}  // namespace

QString tooLargeText() {
  return QStringLiteral("Files can be up to 32 MB");
}

void checkFileSize(qint64 bytes) {
  if (bytes > kMaxFileBytes)
    throw AttachError(tooLargeText());
}

QString mimeFor(const QString& name) {
  // Unlike extensionDot(), a leading dot counts here: ".png" gives "image/png". Of "a.tar.gz" only
  // "gz" is looked up, which is not in the table.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
  static const QList<std::pair<QString, QString>> table = {
      {QStringLiteral("png"), QStringLiteral("image/png")},
      {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
      {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
      {QStringLiteral("gif"), QStringLiteral("image/gif")},
      {QStringLiteral("webp"), QStringLiteral("image/webp")},
      {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
      {QStringLiteral("txt"), QStringLiteral("text/plain")},
      {QStringLiteral("zip"), QStringLiteral("application/zip")},
      {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
      {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
      {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
  };
  if (dot >= 0)
    for (const auto& [e, type] : table)
      if (e == ext)
        return type;
  return QStringLiteral("application/octet-stream");
}

QString sizeLabel(qint64 bytes) {
  if (bytes < 1024)
    return QStringLiteral("%1 B").arg(bytes);
  // Kilobytes are rounded to whole numbers, megabytes keep one decimal: 1,536 gives "2 KB",
  // 2,621,440 gives "2.5 MB".
  if (bytes < 1'048'576)
    return QStringLiteral("%1 KB").arg(std::llround(static_cast<double>(bytes) / 1024.0));
  return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / 1'048'576.0, 0, 'f', 1);
}

QString mmss(qint64 ms) {
  // 65,400 becomes 65,900 and, divided, 65 seconds; 65,500 becomes 66. Negative lengths show as
  // "0:00", and minutes run on past 59.
  const qint64 seconds = std::max<qint64>(0, (ms + 500) / 1000);
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

PreparedPhoto preparePhoto(const QByteArray& bytes) {
  // Decoded even if the bytes are then returned unchanged: this proves that they are a picture and
  // gives its real size.
  const QImage image = decodePicked(bytes);
  const int w = image.width();
  const int h = image.height();
  if (bytes.size() <= kMaxPhotoBytes && w <= kMaxPhotoSide && h <= kMaxPhotoSide)
    return {bytes, w, h};
  // For 6,000 by 3,000 the factor is about 0.341, which gives 2,048 by 1,024.
  const double factor = static_cast<double>(kPreparedSide) / std::max(w, h);
  // A thin strip must not vanish: 10,000 by 2 would round to a height of 0 and gets 1.
  const int nw = std::max(1, static_cast<int>(std::lround(w * factor)));
  const int nh = std::max(1, static_cast<int>(std::lround(h * factor)));
  const QImage scaled = image.convertToFormat(QImage::Format_ARGB32)
                            .scaled(nw, nh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  if (!scaled.save(&out, "PNG"))
    throw AttachError(QStringLiteral("Could not encode the picture as PNG."));
  return {png, nw, nh};
}

QString pickedName(const QString& path) {
  // lastIndexOf() gives -1 for a separator that is absent, so the larger position is the last
  // separator of either kind: "a/b\c.png" gives "c.png".
  const qsizetype cut =
      std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return cut < 0 ? path : path.mid(cut + 1);
}

Outgoing outgoing(const QString& name, const QByteArray& bytes) {
  checkFileSize(bytes.size());
  Outgoing out{QStringLiteral("file"), name, mimeFor(name), bytes, std::nullopt, std::nullopt};
  if (out.mime.startsWith(QLatin1String("image/"))) {
    try {
      // `out` changes only after this has returned, so a picture that fails to decode leaves the
      // plain file entry whole.
      PreparedPhoto photo = preparePhoto(bytes);
      out.kind = QStringLiteral("image");
      out.bytes = std::move(photo.bytes);
      out.width = photo.width;
      out.height = photo.height;
    } catch (const AttachError&) {
      // Sent as a plain file with the picked bytes.
    }
  }
  return out;
}

std::optional<int> declaredSide(std::optional<qint64> value) {
  if (!value || *value <= 0)
    return std::nullopt;
  // Clamped while still 64 bits wide; 5,000,000,000 becomes 16,384 instead of wrapping in the
  // cast.
  return static_cast<int>(std::min<qint64>(*value, kMaxDeclaredSide));
}

QSize inlineBox(std::optional<qint64> width, std::optional<qint64> height) {
  const auto w = declaredSide(width);
  const auto h = declaredSide(height);
  // One side alone says nothing about the shape, so both defaults apply unless both sides are
  // usable.
  const double bw = w && h ? *w : kInlineDefaultWidth;
  const double bh = w && h ? *h : kInlineDefaultHeight;
  // 1,600 by 900 gives the ratios 0.2 and 0.356; the smaller one wins and the box is 320 by 180.
  // The 1.0 keeps small pictures from growing.
  const double scale = std::min({kInlineSide / bw, kInlineSide / bh, 1.0});
  return {std::max(1, static_cast<int>(std::lround(bw * scale))),
          std::max(1, static_cast<int>(std::lround(bh * scale)))};
}

QString displayName(const QString& name) {
  const QString clean = withoutHidden(name);
  if (clean.trimmed().isEmpty())
    return QStringLiteral("file");
  // The mark is added after the cleaning, which would remove it. It makes this text fit for
  // display only; saving starts again from the received name.
  return QChar(0x200E) + clean;
}

QString safeFileName(const QString& name) {
  QString out = withoutHidden(name);
  // Separators go before the leading dots: "../a.txt" turns into ".._a.txt" and then "_a.txt".
  for (QChar& c : out)
    if (QStringLiteral("\\/:*?\"<>|").contains(c))
      c = QLatin1Char('_');
  qsizetype lead = 0;
  while (lead < out.size() && (out[lead] == QLatin1Char('.') || out[lead].isSpace()))
    ++lead;
  out = out.mid(lead).trimmed();
  if (out.isEmpty())
    return QStringLiteral("file");
  // Too long for a file system: the stem is cut, the extension kept.
  if (out.toUtf8().size() > kMaxSavedNameBytes) {
    const qsizetype dot = extensionDot(out);
    QString ext = dot < 0 ? QString() : out.mid(dot);
    // Such a long ending is dropped whole, so at least 168 of the 200 bytes remain for the stem.
    if (ext.toUtf8().size() > 32)
      ext.clear();
    QString stem = dot < 0 ? out : out.left(dot);
    // Measured in UTF-8 bytes but cut by UTF-16 units: a hundred "€" with ".pdf" take 304 bytes
    // and are cut to 65 "€", 199 bytes in all. The limit leaves room for a number such as "
    // (9999)" below 255.
    while (!stem.isEmpty() && (stem + ext).toUtf8().size() > kMaxSavedNameBytes) {
      stem.chop(1);
      // When the cut took the second half of a surrogate pair, the first half goes too, as it is
      // no character alone.
      if (!stem.isEmpty() && stem.back().isHighSurrogate())
        stem.chop(1);
    }
    out = stem + ext;
  }
  return out;
}

QString numberedName(const QString& name, int n) {
  if (n <= 0)
    return name;
  // Only the last extension is kept behind the number: "a.tar.gz" becomes "a.tar (1).gz".
  const qsizetype dot = extensionDot(name);
  const QString stem = dot < 0 ? name : name.left(dot);
  const QString ext = dot < 0 ? QString() : name.mid(dot);
  return QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext);
}

bool mayOpen(const QString& savedName, const QByteArray& head) {
  const QMimeDatabase db;
  const QString content = db.mimeTypeForData(head).name();
  const QList<QMimeType> byName = db.mimeTypesForFileName(savedName);
  // A name can match several types, and one that is not openable is enough to refuse: "run.sh"
  // stays closed even if its bytes are plain text. A name that matches none leaves the decision to
  // the bytes.
  for (const QMimeType& type : byName)
    if (!openableType(type.name()))
      return false;
  if (openableType(content))
    return true;
  // Office documents are archives by their bytes: one opens when its name
  // says which document it is.
  const bool archive = content == QLatin1String("application/zip") ||
                       content == QLatin1String("application/x-ole-storage");
  // The test for an empty list matters: all_of() is true for no elements, so an archive with an
  // unknown ending would be opened.
  return archive && !byName.isEmpty() &&
         std::all_of(byName.begin(), byName.end(),
                     [](const QMimeType& type) { return officeType(type.name()); });
}

bool keepsRecording(qint64 lengthMs) {
  return lengthMs >= kVoiceMinMs;
}

bool recordingLimitReached(qint64 elapsedMs) {
  // Exactly 300,000 ms still goes on; the first tick beyond it stops.
  return elapsedMs > kVoiceMaxMs;
}

QString recordingName(qint64 startMs) {
  return QStringLiteral("voice_%1.m4a").arg(startMs);
}

QString playbackName(const QString& id) {
  // The same id gives the same name each time, so keepPrivateCopy() finds the copy made earlier.
  const QByteArray digest = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256);
  return QStringLiteral("ovc_") + QString::fromLatin1(digest.toHex().left(32)) +
         QStringLiteral(".m4a");
}

double playedShare(qint64 positionMs, std::optional<qint64> lengthMs) {
  if (!lengthMs || *lengthMs <= 0)
    return 0;
  // A position past the given length stays at 1: 7,500 of 5,000 ms gives 1.0, not 1.5.
  return std::clamp(static_cast<double>(positionMs) / static_cast<double>(*lengthMs), 0.0, 1.0);
}

}  // namespace vel::app::attach
