// App links: which links of the app's scheme are accepted, and what a
// valid one hands to the state.
#include "app/desktop/app_links.hpp"

#include <QSignalSpy>
#include <QTest>

using namespace vel::app;

// Checks link parsing against a table of accepted and refused links, then follows program
// arguments through appLinkArguments and AppLinks::offer to the linkOpened signal. The metatype
// declaration lets the last test take an AppLink back out of the QVariants that QSignalSpy
// records.
Q_DECLARE_METATYPE(vel::app::AppLink)

class AppLinksTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void parse_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("value");
    const int invite = int(AppLink::Kind::Invite);
    const int add = int(AppLink::Kind::Add);
    QTest::newRow("invite") << "veyra://invite/Ab3_x-9.z" << true << invite << "Ab3_x-9.z";
    QTest::newRow("add") << "veyra://add/lena" << true << add << "lena";
    QTest::newRow("scheme in capitals") << "VEYRA://add/lena" << true << add << "lena";
    QTest::newRow("further segments ignored")
        << "veyra://invite/abc/def" << true << invite << "abc";
    QTest::newRow("query ignored") << "veyra://add/lena?x=1#f" << true << add << "lena";
    // With the next row this pins the limit from both sides: 64 characters pass, 65 do not.
    QTest::newRow("longest segment")
        << "veyra://add/" + QString(64, 'a') << true << add << QString(64, 'a');
    QTest::newRow("segment too long") << "veyra://add/" + QString(65, 'a') << false << 0 << "";
    // The first segment is valid and later ones are ignored, so only the total length, 17 + 600 =
    // 617 characters, can refuse this link.
    QTest::newRow("link too long") << "veyra://add/lena/" + QString(600, 'a') << false << 0 << "";
    QTest::newRow("other scheme") << "https://invite/abc" << false << 0 << "";
    QTest::newRow("other action") << "veyra://join/abc" << false << 0 << "";
    QTest::newRow("no segment") << "veyra://invite" << false << 0 << "";
    QTest::newRow("empty segment") << "veyra://invite/" << false << 0 << "";
    // Decoded, this segment would be "a/b"; the link is refused, not cut to "a".
    QTest::newRow("escaped slash") << "veyra://invite/a%2Fb" << false << 0 << "";
    QTest::newRow("escaped newline") << "veyra://add/a%0Ab" << false << 0 << "";
    QTest::newRow("space") << "veyra://add/a b" << false << 0 << "";
    QTest::newRow("non-ASCII") << "veyra://add/zoë" << false << 0 << "";
    // Host and path are those of the valid "add" row, so the user info alone decides.
    QTest::newRow("user info") << "veyra://me@add/lena" << false << 0 << "";
    QTest::newRow("port") << "veyra://add:80/lena" << false << 0 << "";
    QTest::newRow("not a URL") << "veyra:add lena" << false << 0 << "";
  }

  void parse() {
    QFETCH(QString, link);
    QFETCH(bool, valid);
    QFETCH(int, kind);
    QFETCH(QString, value);
    const std::optional<AppLink> parsed = parseAppLink(link);
    QCOMPARE(parsed.has_value(), valid);
    // A refused link leaves the optional empty, so it must not be dereferenced; the 0 and "" in
    // those rows are never compared.
    if (valid) {
      QCOMPARE(int(parsed->kind), kind);
      QCOMPARE(parsed->value, value);
    }
  }

  void onlyValidLinksReachTheState() {
    AppLinks links;
    QSignalSpy opened(&links, &AppLinks::linkOpened);
    const QStringList arguments{QStringLiteral("--tray"), QStringLiteral("veyra://add/lena"),
                                QStringLiteral("veyra://add/../x"),
                                QStringLiteral("veyra://invite/k3y")};
    links.offer(appLinkArguments(arguments));
    // Counted without an event loop wait, so offer must emit before it returns. Of four arguments,
    // "--tray" and the ".." link yield nothing.
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened.at(0).at(0).value<AppLink>(), (AppLink{AppLink::Kind::Add, "lena"}));
    QCOMPARE(opened.at(1).at(0).value<AppLink>(), (AppLink{AppLink::Kind::Invite, "k3y"}));
  }
};

QTEST_GUILESS_MAIN(AppLinksTest)
#include "app_links_test.moc"
