// The engine set-up: the QML engine reaches nothing on the network, and
// emoji are drawn from the colour emoji face while ordinary text is not.
#include "app/desktop/engine_host.hpp"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRawFont>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTextLayout>
#include <memory>

using namespace vel::app;

namespace {

// The families of the faces `text` is drawn from with `font`.
QSet<QString> facesOf(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  QSet<QString> faces;
  for (const QGlyphRun& run : layout.glyphRuns())
    faces.insert(run.rawFont().familyName());
  return faces;
}

}  // namespace

class EngineHostTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void families_data() {
    QTest::addColumn<QString>("system");
    QTest::addColumn<bool>("ownEmoji");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("families");
    const QStringList here{"DejaVu Sans", "Noto Sans", "Noto Color Emoji"};
    QTest::newRow("monochrome emoji: Noto Sans leads")
        << "DejaVu Sans" << true << here << QStringList{"Noto Sans", "Noto Color Emoji"};
    QTest::newRow("monochrome emoji, no Noto Sans")
        << "DejaVu Sans" << true << QStringList{"DejaVu Sans", "Noto Color Emoji"}
        << QStringList{"DejaVu Sans", "Noto Color Emoji"};
    QTest::newRow("a face without emoji stays")
        << "Cantarell" << false << QStringList{"Cantarell", "Noto Sans", "Noto Color Emoji"}
        << QStringList{"Cantarell", "Noto Color Emoji"};
    QTest::newRow("Windows") << "Segoe UI" << false
                             << QStringList{"Segoe UI", "Segoe UI Emoji", "Noto Sans"}
                             << QStringList{"Segoe UI", "Segoe UI Emoji"};
    QTest::newRow("no colour emoji face")
        << "DejaVu Sans" << true << QStringList{"DejaVu Sans"} << QStringList{"DejaVu Sans"};
  }
  void families() {
    QFETCH(QString, system);
    QFETCH(bool, ownEmoji);
    QFETCH(QStringList, installed);
    QFETCH(QStringList, families);
    QCOMPARE(textFamilies(system, ownEmoji, installed), families);
  }

  // With this system's faces, the application's font draws the quick
  // reactions in colour and the words around them in an ordinary face.
  void emojiInColour() {
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")))
      QSKIP("fonts-noto-color-emoji is not installed (tools/install-deps.sh installs it)");
    useTextFamilies();
    const QFont font = QGuiApplication::font();
    const QSet<QString> words = facesOf(QStringLiteral("ok 123"), font);
    QVERIFY(!words.contains(QStringLiteral("Noto Color Emoji")));
    for (const char* emoji : {"\u2764\uFE0F", "\U0001F602", "\U0001F62E", "\U0001F622"}) {
      const QSet<QString> faces = facesOf(QString::fromUtf8(emoji), font);
      QVERIFY2(faces.contains(QStringLiteral("Noto Color Emoji")),
               qPrintable(QStringList(faces.values()).join(QLatin1Char(','))));
    }
  }

  // Neither the engine's manager nor a picture of a QML item reaches the
  // server named in its URL; both fail at once.
  void noNetwork() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("http://127.0.0.1:%1/x.png").arg(server.serverPort());
    QQmlEngine engine;
    refuseNetwork(engine);

    std::unique_ptr<QNetworkReply> reply(
        engine.networkAccessManager()->get(QNetworkRequest(QUrl(url))));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait(10'000));
    QCOMPARE(reply->error(), QNetworkReply::ContentAccessDenied);

    QQmlComponent component(&engine);
    component.setData(("import QtQuick\nImage { source: \"" + url + "\" }\n").toUtf8(), QUrl());
    std::unique_ptr<QObject> image(component.create());
    QVERIFY2(image, qPrintable(component.errorString()));
    // Image.Error
    QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), 3, 10'000);
    QVERIFY(!server.waitForNewConnection(0));
    QVERIFY(!server.hasPendingConnections());
  }
};

QTEST_MAIN(EngineHostTest)

#include "engine_host_test.moc"
