// Attachments: the rules as tables (what a picked file is sent as at the
// size and side limits, the MIME table, size and time texts, the inline
// box, shown and saved names, which received files may be opened, and the
// share of an upload shown), the exclusive numbered saving, the private
// folder and the rows of running uploads; and, on two real
// sessions against an in-process development server, a picture and a 20 MB
// file sent by one and opened, decrypted to the same bytes, by the other.
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "app/content/content.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/attach/attach_service.hpp"
#include "app/ui/attach/attachment_rules.hpp"
#include "app/ui/attach/upload_list.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

using namespace vel::app;
using vel::app::test::get;
using vel::app::test::User;

namespace {

// Writes the encoded picture straight into `bytes`, which the buffer holds by pointer, so the
// array has to outlive the buffer. The single colour compresses to very little: a 4096 by 4096
// picture comes out far below 3 MiB, which leaves pngOfSize room to pad it to an exact size.
QByteArray png(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(30, 120, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A picture of w x h padded with trailing bytes to exactly `size` bytes
// (decoders stop at the picture's end).
QByteArray pngOfSize(int w, int h, qint64 size) {
  QByteArray bytes = png(w, h);
  // A picture that already takes more than `size` bytes is returned as it is, so the exact size
  // holds only for a target above the encoded length. The rows below meet this because a
  // one-colour PNG is tiny next to 3 MiB.
  if (bytes.size() < size)
    bytes.append(QByteArray(size - bytes.size(), '\0'));
  return bytes;
}

// Decodes the bytes instead of trusting a reported size; bytes that are no picture decode to a
// null image and give 0 by 0.
QSize sizeOf(const QByteArray& bytes) {
  return QImage::fromData(bytes).size();
}

}  // namespace

// Qt Test runs the private slots in the order declared here and calls a slot once for each row of
// the slot with the same name plus `_data`. A table slot that is renamed without its partner no
// longer feeds it, and QFETCH then finds no data.
class AttachTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void picturesArePreparedAtTheLimits_data();
  void picturesArePreparedAtTheLimits();
  void theFileLimitIsExact();
  void mimeTable_data();
  void mimeTable();
  void sizeAndTimeTexts();
  void inlineBoxes_data();
  void inlineBoxes();
  void namesAreShownAndSavedSafely_data();
  void namesAreShownAndSavedSafely();
  void onlyViewableContentOpens_data();
  void onlyViewableContentOpens();
  void savingNumbersAndNeverOverwrites();
  void thePrivateFolderIsPrivate();
  void uploadShares_data();
  void uploadShares();
  void uploadRowsFollowOnlyTheirOwnUpload();
  void pictureAndLargeFileReachTheOtherSide();
};

void AttachTest::picturesArePreparedAtTheLimits_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QSize>("sent");  // invalid: no size
  QTest::addColumn<bool>("unchanged");
  // Both limits are met exactly, side 4096 and size 3 MiB, so this row fails if either comparison
  // becomes a strict "less than".
  QTest::newRow("4096 square at 3 MiB goes as it is")
      << "big.png" << pngOfSize(4096, 4096, attach::kMaxPhotoBytes) << "image" << QSize(4096, 4096)
      << true;
  // Re-encoding brings the longer side to 2048 even when that enlarges the picture: 1000 becomes
  // 2048, a factor of 2.048, and 500 becomes 1024. The sides are well within the limit here, so
  // the extra byte alone causes it.
  QTest::newRow("one byte over 3 MiB is enlarged to 2048")
      << "small.png" << pngOfSize(1000, 500, attach::kMaxPhotoBytes + 1) << "image"
      << QSize(2048, 1024) << false;
  // The shorter side is rounded, not cut: 3000 * 2048 / 5000 is 1228.8, which gives 1229.
  QTest::newRow("a side over 4096 is reduced")
      << "wide.png" << png(5000, 3000) << "image" << QSize(2048, 1229) << false;
  // One pixel over the side limit is enough, and the height counts as well as the width. 10 * 2048
  // / 4097 is just under 5 and rounds to 5. The upper-case ending also shows that the case of the
  // extension does not matter.
  QTest::newRow("4097 pixels high is reduced")
      << "tall.PNG" << png(10, 4097) << "image" << QSize(5, 2048) << false;
  // This row and the next show that "image" takes both a picture's name and bytes that decode.
  // Either one missing sends the content unchanged as a file, without width and height.
  QTest::newRow("a .png that is no picture goes as a file")
      << "fake.png" << QByteArray("not a picture at all") << "file" << QSize() << true;
  QTest::newRow("a picture named as a document is a file")
      << "pic.pdf" << png(20, 20) << "file" << QSize() << true;
}

void AttachTest::picturesArePreparedAtTheLimits() {
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  QFETCH(QString, kind);
  QFETCH(QSize, sent);
  QFETCH(bool, unchanged);
  const attach::Outgoing out = attach::outgoing(name, bytes);
  QCOMPARE(out.kind, kind);
  QCOMPARE(out.name, name);
  // The type follows the name even after re-encoding. That stays true to the content here because
  // the pictures that are re-encoded are named .png and come out as PNG.
  QCOMPARE(out.mime, attach::mimeFor(name));
  // Compared as a flag, so a mismatch prints true or false instead of megabytes of picture data.
  QCOMPARE(out.bytes == bytes, unchanged);
  if (sent.isValid()) {
    QCOMPARE(QSize(*out.width, *out.height), sent);
    // Decodes what would be sent, so the width and height told to the receiver are held against
    // the real picture and not just against the table.
    QCOMPARE(sizeOf(out.bytes), sent);
    if (!unchanged)
      QVERIFY(out.bytes.startsWith("\x89PNG"));
  } else {
    QVERIFY(!out.width && !out.height);
  }
}

void AttachTest::theFileLimitIsExact() {
  // The name ends in .bin so that the picture rules, with their smaller limit, stay out of the way
  // and the general file limit is what gets measured.
  const QByteArray exact(attach::kMaxFileBytes, 'x');
  QCOMPARE(attach::outgoing(QStringLiteral("a.bin"), exact).bytes.size(), attach::kMaxFileBytes);
  try {
    (void)attach::outgoing(QStringLiteral("a.bin"), exact + 'x');
    // QFAIL returns from the test when no exception came, so the catch block below is reached only
    // by the refusal itself. An exception of another type would not be caught there and would fail
    // the test too.
    QFAIL("one byte over the limit was accepted");
  } catch (const attach::AttachError& e) {
    QCOMPARE(e.message(), QStringLiteral("Files can be up to 32 MB"));
  }
}

void AttachTest::mimeTable_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("mime");
  // Only the part after the last dot counts, in any letter case: backup.tar.gz is looked up as
  // "gz", which has no entry. No dot, nothing after the dot and an unknown ending all fall back to
  // application/octet-stream.
  const QList<std::pair<const char*, const char*>> rows = {
      {"a.png", "image/png"},
      {"a.jpg", "image/jpeg"},
      {"a.JPEG", "image/jpeg"},
      {"a.gif", "image/gif"},
      {"a.webp", "image/webp"},
      {"REPORT.PDF", "application/pdf"},
      {"notes.txt", "text/plain"},
      {"a.zip", "application/zip"},
      {"song.mp3", "audio/mpeg"},
      {"v.m4a", "audio/mp4"},
      {"clip.mp4", "video/mp4"},
      {"backup.tar.gz", "application/octet-stream"},
      {"Makefile", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      {"x.exe", "application/octet-stream"},
  };
  // The file name doubles as the row's tag, so a failing row is reported by the name it was about.
  for (const auto& [name, mime] : rows)
    QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(mime);
}

void AttachTest::mimeTable() {
  QFETCH(QString, name);
  QFETCH(QString, mime);
  QCOMPARE(attach::mimeFor(name), mime);
}

void AttachTest::sizeAndTimeTexts() {
  // Kilobytes are rounded to whole numbers: 1535 is 1.499 KB and reads "1 KB", 1536 is 1.5 KB and
  // reads "2 KB". The unit is chosen from the byte count before rounding, which is why 1048575
  // reads "1024 KB" and the next byte turns to "1.0 MB".
  const QList<std::pair<qint64, const char*>> sizes = {
      {0, "0 B"},          {1023, "1023 B"},      {1024, "1 KB"},       {1535, "1 KB"},
      {1536, "2 KB"},      {2048, "2 KB"},        {1048575, "1024 KB"}, {1048576, "1.0 MB"},
      {1572864, "1.5 MB"}, {33554432, "32.0 MB"},
  };
  for (const auto& [bytes, text] : sizes)
    QCOMPARE(attach::sizeLabel(bytes), QString::fromUtf8(text));
  // Milliseconds are rounded to whole seconds before they are split into minutes: 59'999 becomes
  // 60 seconds and so "1:00", where splitting first would risk "0:60". 65'400 becomes 65 seconds,
  // "1:05".
  const QList<std::pair<qint64, const char*>> times = {
      {0, "0:00"},      {499, "0:00"},      {500, "0:01"},     {59'999, "1:00"},
      {65'400, "1:05"}, {600'000, "10:00"}, {300'250, "5:00"},
  };
  for (const auto& [ms, text] : times)
    QCOMPARE(attach::mmss(ms), QString::fromUtf8(text));
}

void AttachTest::inlineBoxes_data() {
  QTest::addColumn<qint64>("w");
  QTest::addColumn<qint64>("h");
  QTest::addColumn<QSize>("box");
  QTest::newRow("absent") << qint64(-1) << qint64(-1) << QSize(320, 240);
  // Scaled to fit a side of 320 with the shape kept: 2000 becomes 320, a factor of 0.16, and 1000
  // becomes 160. The next row shows that a picture already inside the box is not enlarged.
  QTest::newRow("portrait") << qint64(1000) << qint64(2000) << QSize(160, 320);
  QTest::newRow("small kept") << qint64(100) << qint64(50) << QSize(100, 50);
  // One unusable side discards both, so the valid height of 500 is not used and the default box of
  // 320 by 240 is returned.
  QTest::newRow("zero reads as absent") << qint64(0) << qint64(500) << QSize(320, 240);
  QTest::newRow("negative reads as absent") << qint64(-5) << qint64(-5) << QSize(320, 240);
  // The exact width would be a tiny fraction that rounds to 0, so it is held at 1. The height does
  // not fit in 32 bits, so the scaling has to happen before any narrowing to int.
  QTest::newRow("huge is clamped, never a zero side")
      << qint64(1) << qint64(9'000'000'000'000) << QSize(1, 320);
}

void AttachTest::inlineBoxes() {
  QFETCH(qint64, w);
  QFETCH(qint64, h);
  QFETCH(QSize, box);
  // The table's columns are plain numbers, so -1 stands for a missing value. The row with -5 is
  // passed on as a real number and tests how inlineBox itself treats a negative side.
  const auto opt = [](qint64 v) {
    return v == -1 ? std::optional<qint64>() : std::optional(v);
  };
  QCOMPARE(attach::inlineBox(opt(w), opt(h)), box);
}

void AttachTest::namesAreShownAndSavedSafely_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("shown");  // without its leading mark
  QTest::addColumn<QString>("saved");
  QTest::newRow("plain") << "photo.png"
                         << "photo.png"
                         << "photo.png";
  // U+202E makes the text after it run from right to left, so this name would appear on screen as
  // "exe.png". Dropping the character shows the real ending.
  QTest::newRow("right-to-left override") << QString(QChar(0x202E)) + "gnp.exe"
                                          << "gnp.exe"
                                          << "gnp.exe";
  // Direction characters are dropped wherever they stand, here at the start, between letters and
  // before the dot, and not just at the front.
  QTest::newRow("isolates and marks")
      << QString(QChar(0x2067)) + "a" + QChar(0x200F) + "b" + QChar(0x2069) + ".txt"
      << "ab.txt"
      << "ab.txt";
  QTest::newRow("path separators and reserved characters") << "../..\\etc/pass:wd?*.txt"
                                                           << "../..\\etc/pass:wd?*.txt"
                                                           << "_.._etc_pass_wd__.txt";
  // Control characters vanish from both names. The leading dots go from the saved name only, as a
  // file starting with a dot would be hidden in the folder.
  QTest::newRow("leading dots and control characters")
      << QString("..hidden\n\t\x01.sh") << "..hidden.sh"
      << "hidden.sh";
  // A name made only of dropped characters would end up empty, so both functions fall back to
  // "file".
  QTest::newRow("nothing left") << QString(QChar(0x202E)) << "file"
                                << "file";
}

void AttachTest::namesAreShownAndSavedSafely() {
  QFETCH(QString, name);
  QFETCH(QString, shown);
  QFETCH(QString, saved);
  const QString display = attach::displayName(name);
  // A shown name is preceded by U+200E, the left-to-right mark, so that text around it cannot turn
  // its direction. The fallback "file" carries no mark, which this comparison recognises by its
  // text; a row whose real name is "file" would need its own case.
  QCOMPARE(display, shown == QLatin1String("file") ? shown : QChar(0x200E) + shown);
  QCOMPARE(attach::safeFileName(name), saved);
  // A very long name keeps its extension within the file system's limit.
  const QString longName = QString(300, QLatin1Char('a')) + QStringLiteral(".pdf");
  // Measured in UTF-8 bytes, since common file systems limit the length of a name in bytes and one
  // character can take several.
  QVERIFY(attach::safeFileName(longName).toUtf8().size() <= 200);
  QVERIFY(attach::safeFileName(longName).endsWith(QLatin1String(".pdf")));
}

void AttachTest::onlyViewableContentOpens_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<bool>("opens");
  QTest::newRow("picture") << "photo.png" << png(8, 8) << true;
  // With no extension to go by, the content alone decides. When there is one, name and content
  // must both be viewable, as the rows below show from either side.
  QTest::newRow("picture without a name's type") << "photo" << png(8, 8) << true;
  QTest::newRow("plain text") << "notes.txt" << QByteArray("shopping list\nmilk\n") << true;
  QTest::newRow("pdf") << "doc.pdf" << QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n") << true;
  QTest::newRow("shell script") << "run.sh" << QByteArray("#!/bin/sh\nrm -rf ~\n") << false;
  QTest::newRow("script named as text")
      << "notes.txt" << QByteArray("#!/bin/sh\nrm -rf ~\n") << false;
  QTest::newRow("desktop entry") << "photo.desktop"
                                 << QByteArray("[Desktop Entry]\nType=Application\nExec=sh -c x\n")
                                 << false;
  // The content is harmless text and the name alone blocks it, because a desktop treats a .desktop
  // file as something to launch.
  QTest::newRow("text named as desktop entry")
      << "notes.desktop" << QByteArray("just words\n") << false;
  // The literal is split after \x7f because the E of "ELF" is a hexadecimal digit and would be
  // read as part of the escape. The explicit length of 20 is needed because the bytes contain
  // zeros, at which a plain C string would end.
  QTest::newRow("executable disguised as a picture")
      << "cat.png"
      << QByteArray(
             "\x7f"
             "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3e\0",
             20)
      << false;
  QTest::newRow("windows program disguised as a picture")
      << "cat.jpg" << QByteArray("MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff\0\0", 16) << false;
  QTest::newRow("picture named as a program") << "cat.exe" << png(8, 8) << false;
  QTest::newRow("web page") << "page.html" << QByteArray("<!DOCTYPE html><html><script>") << false;
  // An SVG is a picture to the user but XML that can carry scripts, so it is refused like the web
  // page above.
  QTest::newRow("scalable picture")
      << "logo.svg"
      << QByteArray("<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"></svg>")
      << false;
}

void AttachTest::onlyViewableContentOpens() {
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  QFETCH(bool, opens);
  QCOMPARE(attach::mayOpen(name, bytes), opens);
}

void AttachTest::savingNumbersAndNeverOverwrites() {
  QTemporaryDir dir;
  const QString folder = dir.path();
  // The rows depend on their order, since each save leaves a file that the next one meets. The
  // number goes before the last dot, so the second archive.tar.gz becomes "archive.tar (1).gz",
  // and at the end of a name without a dot.
  const QList<std::pair<const char*, const char*>> names = {
      {"report.pdf", "report.pdf"},
      {"report.pdf", "report (1).pdf"},
      {"report.pdf", "report (2).pdf"},
      {"archive.tar.gz", "archive.tar.gz"},
      {"archive.tar.gz", "archive.tar (1).gz"},
      {"README", "README"},
      {"README", "README (1)"},
      {"a:b?.txt", "a_b_.txt"},
  };
  for (const auto& [name, expected] : names) {
    const QString path = attach::saveNew(folder, QString::fromUtf8(name), QByteArray(name));
    QCOMPARE(QFileInfo(path).fileName(), QString::fromUtf8(expected));
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
    // Masks out the read bits of group and others and expects none to be left, so a saved file is
    // readable by its owner and not by other accounts.
    QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
  }
  // The numbered name of a name whose only dot is its first character.
  QCOMPARE(attach::numberedName(QStringLiteral(".bashrc"), 1), QStringLiteral(".bashrc (1)"));
  // A link in the way is never followed: the next free name is used, and
  // the link's target stays as it was.
  const QString target = dir.filePath(QStringLiteral("target"));
  QFile t(target);
  QVERIFY(t.open(QIODevice::WriteOnly));
  t.write("keep");
  t.close();
  QVERIFY(QFile::link(target, dir.filePath(QStringLiteral("photo.png"))));
  const QString saved = attach::saveNew(folder, QStringLiteral("photo.png"), png(4, 4));
  QCOMPARE(QFileInfo(saved).fileName(), QStringLiteral("photo (1).png"));
  QFile check(target);
  QVERIFY(check.open(QIODevice::ReadOnly));
  QCOMPARE(check.readAll(), QByteArray("keep"));

  // Saving and opening: a picture is opened, a program only saved with its
  // folder shown.
  QList<QUrl> opened;
  // Stands in for the desktop's opener: it notes each address and reports success, so nothing is
  // launched and the test can check what would have been.
  const attach::Opener opener = [&opened](const QUrl& url) {
    opened << url;
    return true;
  };
  const attach::Saved picture =
      get(attach::saveAndOpen(folder, QStringLiteral("cat.png"), png(4, 4), opener));
  QVERIFY(picture.opened);
  // The same name again, now with the start of a program as content. The bytes decide against
  // opening, and the taken name gives "cat (1).png".
  const attach::Saved program = get(attach::saveAndOpen(folder, QStringLiteral("cat.png"),
                                                        QByteArray("\x7f"
                                                                   "ELF\x02\x01\x01\0\0\0",
                                                                   10),
                                                        opener));
  QVERIFY(!program.opened);
  QCOMPARE(QFileInfo(program.path).fileName(), QStringLiteral("cat (1).png"));
  // The opener was called twice, with the picture itself and then with the folder instead of the
  // program. `opened` in the result therefore speaks of the file, not of whether the opener ran.
  QCOMPARE(opened, (QList<QUrl>{QUrl::fromLocalFile(picture.path),
                                QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath())}));
  QVERIFY(!QFileInfo(program.path).isExecutable());
}

void AttachTest::thePrivateFolderIsPrivate() {
  QTemporaryDir runtime;
  QVERIFY(QFile::setPermissions(
      runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  // The variable belongs to the whole process, so it is unset again at the end; otherwise later
  // tests would look for a runtime folder that the temporary directory has already removed.
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  const QString folder = attach::privateFolder();
  QVERIFY(folder.startsWith(runtime.path()));
  struct stat st {};
  // lstat describes the entry itself where stat would follow a link, so the mode checked next is
  // that of a folder really standing at this path.
  QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
  QCOMPARE(st.st_mode & 0777, mode_t{0700});
  QCOMPARE(attach::privateFolder(), folder);  // found again as it is
  // A folder others may enter, or a link in its place, is refused.
  QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
  QVERIFY_THROWS_EXCEPTION(attach::AttachError, (void)attach::privateFolder());
  // The folder has to be gone before a link can be created under its name.
  QVERIFY(QDir(folder).removeRecursively());
  QTemporaryDir elsewhere;
  // The link leads to a temporary directory of the same user, which Qt creates for its owner
  // alone. The refusal is therefore owed to the link and not to the target's permissions.
  QVERIFY(QFile::link(elsewhere.path(), folder));
  QVERIFY_THROWS_EXCEPTION(attach::AttachError, (void)attach::privateFolder());
  QFile::remove(folder);
  qunsetenv("XDG_RUNTIME_DIR");
}

void AttachTest::uploadShares_data() {
  QTest::addColumn<qint64>("sent");
  QTest::addColumn<qint64>("total");
  QTest::addColumn<double>("share");
  QTest::newRow("nothing yet") << qint64(0) << qint64(1'048'656) << 0.0;
  // Half of the total exactly: 2 * 524'328 is 1'048'656.
  QTest::newRow("one of two parts") << qint64(524'328) << qint64(1'048'656) << 0.5;
  QTest::newRow("all") << qint64(1'048'656) << qint64(1'048'656) << 1.0;
  // The share is held between 0 and 1, so a bar drawn from it cannot run past its ends.
  QTest::newRow("more than all") << qint64(2'000'000) << qint64(1'048'656) << 1.0;
  QTest::newRow("negative sent") << qint64(-5) << qint64(100) << 0.0;
  // A total of zero or less counts as finished, which also keeps the division by the total from
  // happening.
  QTest::newRow("nothing to send") << qint64(0) << qint64(0) << 1.0;
  QTest::newRow("negative total") << qint64(3) << qint64(-1) << 1.0;
}

void AttachTest::uploadShares() {
  QFETCH(qint64, sent);
  QFETCH(qint64, total);
  QFETCH(double, share);
  QCOMPARE(attach::uploadFraction(sent, total), share);
}

// Each row follows the reports of its own upload only, in place, and a
// report after its end changes nothing.
void AttachTest::uploadRowsFollowOnlyTheirOwnUpload() {
  UploadList list;
  // Finds the role by its name, as a QML delegate does, so the names are tested along with the
  // values.
  const auto value = [&](int row, const char* role) {
    const int r = list.roleNames().key(role);
    return list.data(list.index(row), r);
  };
  // Both spies are set up before the first row is added, so the counts at the end cover the whole
  // life of the list.
  QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
  QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
  const qint64 picture = list.begin(QStringLiteral("image"));
  const qint64 voice = list.begin(QStringLiteral("voice"));
  QVERIFY(picture > 0 && voice > 0 && picture != voice);
  QCOMPARE(list.count(), 2);
  QCOMPARE(list.attaching(), 1);  // the voice message is no attachment
  QCOMPARE(value(1, "kind").toString(), QStringLiteral("voice"));
  QCOMPARE(value(0, "determinate").toBool(), false);

  // A quarter of the total: 4 * 262'164 is 1'048'656. The first report is what turns the row from
  // indeterminate to a known share.
  list.onProgress(static_cast<quint64>(voice), 262'164, 1'048'656);
  QCOMPARE(changed.size(), 1);
  // The first argument of dataChanged is the top left index, so this checks that the signal points
  // at the voice row and leaves the picture's row alone.
  QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
  QCOMPARE(value(1, "determinate").toBool(), true);
  QCOMPARE(value(1, "fraction").toDouble(), 0.25);
  QCOMPARE(value(1, "percent").toString(), QStringLiteral("25%"));
  QCOMPARE(value(0, "determinate").toBool(), false);

  // Another upload's report, and the same report again: nothing changes.
  list.onProgress(static_cast<quint64>(voice) + 1'000, 5, 10);
  list.onProgress(static_cast<quint64>(voice), 262'164, 1'048'656);
  QCOMPARE(changed.size(), 1);

  list.end(voice);
  QCOMPARE(list.count(), 1);
  // Reports may still arrive after the end. The id no longer has a row, so neither this one nor
  // the second end may touch the picture, which is now the one row left.
  list.onProgress(static_cast<quint64>(voice), 1'048'656, 1'048'656);
  list.end(voice);
  QCOMPARE(list.count(), 1);
  QCOMPARE(changed.size(), 1);
  QCOMPARE(value(0, "uploadId").toLongLong(), picture);
  QCOMPARE(value(0, "determinate").toBool(), false);
  QCOMPARE(list.attaching(), 1);
  list.end(picture);
  QCOMPARE(list.attaching(), 0);
  // Rows come and go one at a time. A reset would make a view rebuild all its delegates whenever
  // an upload starts or ends.
  QCOMPARE(reset.size(), 0);
}

void AttachTest::pictureAndLargeFileReachTheOtherSide() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  get(VelLib::init(), 30'000);
  vel::devserver::TestServer server;
  const QString url = QString::fromStdString(server.ws_url());
  auto alice = vel::app::test::registerUser(dir, url, QStringLiteral("alice"));
  auto bob = vel::app::test::registerUser(dir, url, QStringLiteral("bob"));
  get(alice->state->start(), 30'000);
  get(bob->state->start(), 30'000);

  // What alice picks: a picture and a 20 MB file of random bytes.
  const QString picturePath = dir.filePath(QStringLiteral("holiday.png"));
  const QByteArray picture = png(640, 480);
  QFile p(picturePath);
  QVERIFY(p.open(QIODevice::WriteOnly));
  p.write(picture);
  p.close();
  QByteArray large(20'000'000, Qt::Uninitialized);
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  QRandomGenerator rng(7);
  // Fills four bytes at a time. 20'000'000 is a multiple of 4, so no uninitialised tail remains; a
  // length that is not would leave up to three bytes unset.
  for (qsizetype i = 0; i + 4 <= large.size(); i += 4) {
    const quint32 v = rng.generate();
    std::memcpy(large.data() + i, &v, 4);
  }
  const QString largePath = dir.filePath(QStringLiteral("data.bin"));
  QFile l(largePath);
  QVERIFY(l.open(QIODevice::WriteOnly));
  l.write(large);
  l.close();

  const content::Attachment image = get(attach::pickAndUpload(*alice->state, picturePath), 60'000);
  QCOMPARE(image.kind, QStringLiteral("image"));
  QCOMPARE(image.name, QStringLiteral("holiday.png"));
  QCOMPARE(image.mime, QStringLiteral("image/png"));
  // The picture is below the size and side limits and so goes unchanged, which is why its size can
  // be compared with the bytes on disk.
  QCOMPARE(image.size, qint64(picture.size()));
  QCOMPARE(image.width, std::optional<qint64>(640));
  QCOMPARE(image.height, std::optional<qint64>(480));
  // The sender's own copy is kept: no download for its own row.
  QCOMPARE(get(alice->state->fileBytes(image.id, image.key)), picture);

  const content::Attachment file = get(attach::pickAndUpload(*alice->state, largePath), 120'000);
  QCOMPARE(file.kind, QStringLiteral("file"));
  QCOMPARE(file.size, qint64(large.size()));
  QVERIFY(!file.width && !file.height);

  // Bob gets the records in a message and opens both.
  const qint64 bobId = bob->core.userId();
  content::TextOptions options;
  options.attachments = {image, file};
  get(alice->state->sendRaw(content::textMessage(QString(), options), std::nullopt, bobId), 30'000);
  const qint64 aliceId = alice->core.userId();
  QList<content::Attachment> received;
  // The message arrives on its own time, so the history is read and folded afresh on each try
  // until an item appears. `received` is filled only on the successful try.
  QVERIFY(vel::app::test::waitUntil([&] {
    QList<content::Raw> raws;
    for (const UiDm& dm : bob->core.dmHistory(aliceId))
      raws << content::Raw{std::nullopt, dm.mine ? bobId : aliceId, dm.atMs, dm.text};
    const auto items = content::fold(raws);
    if (items.isEmpty())
      return false;
    received = items.back().attachments;
    return true;
  }));
  QCOMPARE(received, (QList<content::Attachment>{image, file}));
  QTemporaryDir downloads;
  QList<QUrl> opened;
  const attach::Opener opener = [&opened](const QUrl& u) {
    opened << u;
    return true;
  };
  // Uses the id and key that came with the message, not the ones alice holds, so the whole way
  // through the message is tested.
  const QByteArray gotPicture = get(bob->state->fileBytes(received[0].id, received[0].key), 60'000);
  QCOMPARE(gotPicture, picture);
  const attach::Saved savedPicture =
      get(attach::saveAndOpen(downloads.path(), image.name, gotPicture, opener));
  QVERIFY(savedPicture.opened);
  // A wrong key fails without taking down a download of the same file
  // with the right key started beside it, and the failure is not kept.
  QFuture<QByteArray> wrongKey =
      bob->state->fileBytes(received[1].id, QString(64, QLatin1Char('0')));
  // Started before the wrong key's result is awaited. Waiting first would run the two one after
  // the other and no longer test them side by side.
  QFuture<QByteArray> rightKey = bob->state->fileBytes(received[1].id, received[1].key);
  QVERIFY(!vel::app::test::failureOf<VelException>(wrongKey).isNull());
  const QByteArray gotLarge = get(rightKey, 120'000);
  QCOMPARE(gotLarge.size(), large.size());
  // A plain equality check, as QCOMPARE is of little help with 20 MB of bytes; the sizes compared
  // above give the readable message if the download is short.
  QVERIFY(gotLarge == large);
  const attach::Saved savedLarge =
      get(attach::saveAndOpen(downloads.path(), file.name, gotLarge, opener));
  QVERIFY(!savedLarge.opened);  // random bytes are no viewable kind
  QFile back(savedLarge.path);
  QVERIFY(back.open(QIODevice::ReadOnly));
  QVERIFY(back.readAll() == large);
  // One call for the picture and one for the folder shown in place of the large file.
  QCOMPARE(opened.size(), 2);

  // Both users go while the server and the folder they were registered with still exist.
  bob.reset();
  alice.reset();
}

// Runs with a core application and no window system, which is enough because QImage can encode,
// decode and scale without a GUI application.
QTEST_GUILESS_MAIN(AttachTest)
#include "attach_test.moc"
