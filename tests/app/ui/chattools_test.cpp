// The chat tools between two real sessions on an in-process development
// server: the pins list of a direct conversation on both sides, and a
// forwarded photo as the peer's cache holds it.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>

#include "app/content/content.hpp"
#include "app/ui/composer/chat_tools.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

using namespace vel::app;
using vel::app::test::get;
using vel::app::test::waitUntil;

class ChatToolsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();
  void aDirectPinShowsOnBothSides();
  void aForwardedPhotoReachesThePeer();

 private:
  // The items of a direct conversation as `user` holds them.
  QList<content::Item> itemsOf(test::User& user, qint64 peer) {
    return content::fold(dmRaws(user.core.dmHistory(peer), user.state->myId(), peer));
  }

  QTemporaryDir _dir;
  std::unique_ptr<vel::devserver::TestServer> _server;
  std::unique_ptr<test::User> _alice;
  std::unique_ptr<test::User> _bob;
};

void ChatToolsTest::initTestCase() {
  QVERIFY(_dir.isValid());
  get(VelLib::init(), 30'000);
  _server = std::make_unique<vel::devserver::TestServer>();
  const QString url = QString::fromStdString(_server->ws_url());
  _alice = test::registerUser(_dir, url, QStringLiteral("tools_alice"));
  _bob = test::registerUser(_dir, url, QStringLiteral("tools_bob"));
  get(_alice->state->start(), 30'000);
  get(_bob->state->start(), 30'000);
}

void ChatToolsTest::cleanupTestCase() {
  for (auto* user : {&_alice, &_bob})
    if (*user)
      (void)get((*user)->core.servers());
  _alice.reset();
  _bob.reset();
  _server.reset();
}

void ChatToolsTest::aDirectPinShowsOnBothSides() {
  AppState& alice = *_alice->state;
  const qint64 bob = _bob->state->myId();
  // A keyed message can be pinned and unpinned by either side; a plain one
  // has no key the peer shares.
  const QString text = content::textMessage(QStringLiteral("pinned between us"));
  get(alice.sendRaw(text, std::nullopt, bob), 30'000);
  const QString key = QString::fromStdString(content::decodeEnv(text)->at("k").get<std::string>());
  get(alice.sendRaw(content::pinMessage(key, true), std::nullopt, bob), 30'000);

  PinsList pins;
  pins.setState(&alice);
  pins.setDmPeer(bob);
  pins.load();
  QCOMPARE(pins.phase(), QStringLiteral("list"));
  QCOMPARE(pins.rows()->count(), 1);
  const QVariantMap row = pins.rows()->rows().front();
  QCOMPARE(row.value("key").toString(), key);
  QCOMPARE(row.value("subtitle").toString(), QStringLiteral("pinned between us"));
  // A row is the message alone: nothing on it acts.
  QVERIFY(!row.contains("canUnpin"));

  // The peer's own list holds the pin once it has arrived.
  PinsList theirs;
  theirs.setState(_bob->state.get());
  theirs.setDmPeer(alice.myId());
  QVERIFY(waitUntil([&] {
    const QList<content::Item> items = itemsOf(*_bob, alice.myId());
    return !items.isEmpty() && items.back().key == key && items.back().pinned;
  }));
  theirs.load();
  QCOMPARE(theirs.phase(), QStringLiteral("list"));
  QCOMPARE(theirs.rows()->rows().front().value("key").toString(), key);

  // Taken away from the message's menu (a pin envelope), it leaves both
  // lists at their next load.
  get(alice.sendRaw(content::pinMessage(key, false), std::nullopt, bob), 30'000);
  pins.load();
  QCOMPARE(pins.phase(), QStringLiteral("empty"));
  QVERIFY(waitUntil([&] {
    const QList<content::Item> items = itemsOf(*_bob, alice.myId());
    return !items.isEmpty() && items.back().key == key && !items.back().pinned;
  }));
  theirs.load();
  QCOMPARE(theirs.phase(), QStringLiteral("empty"));
}

void ChatToolsTest::aForwardedPhotoReachesThePeer() {
  AppState& alice = *_alice->state;
  const qint64 bob = _bob->state->myId();
  get(alice.sendRaw(QStringLiteral("hello"), std::nullopt, bob), 30'000);

  ForwardTargets targets;
  targets.setState(&alice);
  const QString destination = QStringLiteral("d%1").arg(bob);
  QVERIFY(std::any_of(targets.rows()->rows().cbegin(), targets.rows()->rows().cend(),
                      [&](const QVariantMap& r) { return r.value("key") == destination; }));

  // The author's name comes from the profile.
  PendingCall* name = targets.authorName(alice.myId(), QVariant());
  QSignalSpy named(name, &PendingCall::succeeded);
  QVERIFY(waitUntil([&] { return named.count() == 1; }));
  QCOMPARE(named.at(0).at(0).toString(), QStringLiteral("tools_alice"));

  // As a message row holds it: the attachment's JSON form.
  const QVariantMap photo{{"k", "image"}, {"n", "cat.png"}, {"mt", "image/png"}, {"s", 1234},
                          {"id", "up1"},  {"key", "k1"},    {"w", 40},           {"h", 30}};
  PendingCall* sent =
      targets.forward(destination, QString(), {photo}, QStringLiteral("tools_alice"));
  QVERIFY(sent != nullptr);
  QSignalSpy forwarded(sent, &PendingCall::succeeded);
  QVERIFY(waitUntil([&] { return forwarded.count() == 1; }));

  // The copy alone arrives: an empty text with the attachment and the
  // forwarded-from name.
  QVERIFY(waitUntil([&] {
    const QList<content::Item> items = itemsOf(*_bob, alice.myId());
    return items.size() >= 2 && items.back().forwardedFrom.has_value();
  }));
  const QList<content::Item> items = itemsOf(*_bob, alice.myId());
  const content::Item& copy = items.back();
  QCOMPARE(items[items.size() - 2].body, std::optional<QString>(QStringLiteral("hello")));
  QCOMPARE(copy.body, std::optional<QString>(QString()));
  QCOMPARE(copy.forwardedFrom, std::optional<QString>(QStringLiteral("tools_alice")));
  QCOMPARE(copy.attachments.size(), qsizetype{1});
  QCOMPARE(copy.attachments.front().name, QStringLiteral("cat.png"));
  QCOMPARE(copy.attachments.front().width, std::optional<qint64>(40));
}

QTEST_GUILESS_MAIN(ChatToolsTest)

#include "chattools_test.moc"
