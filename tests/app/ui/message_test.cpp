// The commands of a message's toolbar and action sheet on real states
// against an in-process development server: in a direct conversation a
// keyed message takes reactions (a second press takes it back) and pins,
// while a message that arrived as plain text refuses them and sends
// nothing; copying and the composer's item work on either.
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>
#include <variant>

#include "app/content/content.hpp"
#include "app/ui/chat/chat_items.hpp"
#include "app/ui/message/message_commands.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

using namespace vel::app;

namespace {

struct Outcome {
  bool done = false;
  bool ok = false;
  QVariant value;
  QString error;
};

// Waits for the call's answer (bounded).
Outcome settle(PendingCall* call) {
  auto outcome = std::make_shared<Outcome>();
  QObject::connect(call, &PendingCall::succeeded, [outcome](const QVariant& v) {
    outcome->done = outcome->ok = true;
    outcome->value = v;
  });
  QObject::connect(call, &PendingCall::failed, [outcome](const QString& e) {
    outcome->done = true;
    outcome->error = e;
  });
  vel::app::test::waitUntil([&] { return outcome->done; });
  return *outcome;
}

// The item row with the body, or an empty map.
QVariantMap rowWith(const RowModel& rows, const QString& body) {
  for (const QVariantMap& r : rows.rows()) {
    if (r.value(QStringLiteral("kind")) == QLatin1String("item") &&
        r.value(QStringLiteral("body")) == body)
      return r;
  }
  return {};
}

// How many direct messages the server has been sent so far.
int directSends(const vel::devserver::TestServer& server) {
  int n = 0;
  for (const vel::devserver::ReceivedFrame& f : server.frames()) {
    if (std::holds_alternative<vel::wire::client_msg::SendDm>(f.msg()) ||
        std::holds_alternative<vel::wire::client_msg::SendDmV2>(f.msg()))
      ++n;
  }
  return n;
}

int reactionCount(const QVariantMap& row, const QString& emoji) {
  for (const QVariant& v : row.value(QStringLiteral("reactions")).toList()) {
    const QVariantMap r = v.toMap();
    if (r.value(QStringLiteral("emoji")) == emoji)
      return r.value(QStringLiteral("count")).toInt();
  }
  return 0;
}

}  // namespace

class MessageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void directConversationCommands();
  void cleanupTestCase();

 private:
  QTemporaryDir _dir;
  std::unique_ptr<vel::devserver::TestServer> _server;
  std::unique_ptr<vel::app::test::User> _alice;
  std::unique_ptr<vel::app::test::User> _bob;
};

void MessageTest::directConversationCommands() {
  using vel::app::test::get;
  using vel::app::test::registerUser;
  using vel::app::test::waitUntil;
  QVERIFY(_dir.isValid());
  get(VelLib::init(), 30'000);
  _server = std::make_unique<vel::devserver::TestServer>();
  const QString url = QString::fromStdString(_server->ws_url());
  _alice = registerUser(_dir, url, QStringLiteral("msg_alice"));
  _bob = registerUser(_dir, url, QStringLiteral("msg_bob"));
  get(_alice->state->start(), 30'000);
  get(_bob->state->start(), 30'000);
  AppState& alice = *_alice->state;
  const qint64 bob = _bob->state->myId();

  ChatItems items;
  items.setState(&alice);
  items.setPeer(bob);
  const RowModel& rows = *items.rows();
  const QString keyedText = QStringLiteral("keyed words");
  const QString plainText = QStringLiteral("plain words");
  get(alice.sendRaw(content::textMessage(keyedText), std::nullopt, bob));
  get(alice.sendRaw(plainText, std::nullopt, bob));
  QVERIFY(waitUntil([&] { return !rowWith(rows, plainText).isEmpty(); }));

  MessageCommands keyed;
  keyed.setItems(&items);
  keyed.setItemKey(rowWith(rows, keyedText).value(QStringLiteral("itemKey")).toString());
  MessageCommands plain;
  plain.setItems(&items);
  plain.setItemKey(rowWith(rows, plainText).value(QStringLiteral("itemKey")).toString());
  QVERIFY(keyed.found() && plain.found());

  // A reaction and its second press, which takes it back.
  const QString thumbs = QStringLiteral("👍");
  QVERIFY(settle(keyed.react(thumbs)).ok);
  QVERIFY(waitUntil([&] { return reactionCount(rowWith(rows, keyedText), thumbs) == 1; }));
  QVERIFY(settle(keyed.react(thumbs)).ok);
  QVERIFY(waitUntil([&] { return reactionCount(rowWith(rows, keyedText), thumbs) == 0; }));

  // Pinning answers the notice and marks the item; the next toggle unpins.
  Outcome pinned = settle(keyed.togglePin());
  QVERIFY(pinned.ok);
  QCOMPARE(pinned.value.toString(), QStringLiteral("Pinned"));
  QVERIFY(
      waitUntil([&] { return rowWith(rows, keyedText).value(QStringLiteral("pinned")).toBool(); }));
  QCOMPARE(keyed.pinLabel(), QStringLiteral("Unpin"));
  Outcome unpinned = settle(keyed.togglePin());
  QCOMPARE(unpinned.value.toString(), QStringLiteral("Unpinned"));
  QVERIFY(waitUntil(
      [&] { return !rowWith(rows, keyedText).value(QStringLiteral("pinned")).toBool(); }));

  // Plain text here has no key the peer shares: every command that would
  // name it is refused before anything is sent.
  const int sentBefore = directSends(*_server);
  const std::function<PendingCall*()> refusedCalls[] = {[&] { return plain.react(thumbs); },
                                                        [&] { return plain.togglePin(); },
                                                        [&] {
                                                          return plain.deleteItem();
                                                        }};
  for (const auto& call : refusedCalls) {
    const Outcome refused = settle(call());
    QVERIFY(!refused.ok);
    QCOMPARE(refused.error, QStringLiteral("You can't do that with this message"));
  }
  QCOMPARE(directSends(*_server), sentBefore);
  QCOMPARE(reactionCount(rowWith(rows, plainText), thumbs), 0);

  // Copying and the composer's item need no rights.
  QVERIFY(plain.copyText());
  QCOMPARE(QGuiApplication::clipboard()->text(), plainText);
  const QVariantMap forComposer = keyed.composerItem();
  QCOMPARE(forComposer.value(QStringLiteral("key")).toString(), keyed.itemKey());
  QCOMPARE(forComposer.value(QStringLiteral("from")).toLongLong(), alice.myId());
  QCOMPARE(forComposer.value(QStringLiteral("body")).toString(), keyedText);
  QVERIFY(forComposer.contains(QStringLiteral("attachments")));
  QVERIFY(forComposer.value(QStringLiteral("serverId")).isNull());

  // A message that is gone answers so.
  MessageCommands gone;
  gone.setItems(&items);
  gone.setItemKey(QStringLiteral("no such key"));
  QCOMPARE(settle(gone.react(thumbs)).error, QStringLiteral("This message is no longer here"));
  QVERIFY(!gone.copyText());
}

void MessageTest::cleanupTestCase() {
  if (_alice) {
    (void)vel::app::test::get(_alice->core.servers());
    (void)vel::app::test::get(_bob->core.servers());
  }
  _bob.reset();
  _alice.reset();
  _server.reset();
}

QTEST_MAIN(MessageTest)
#include "message_test.moc"
