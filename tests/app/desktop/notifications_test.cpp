// Desktop notifications against a notification service on a private session
// bus (tests/app/private_secret_bus.sh empty). The service is a small one of
// the test's own, on a connection of its own: it records every call that
// reaches it over the bus and emits the service's signals, as a desktop's
// notification daemon would when the user clicks or dismisses.
#include "app/desktop/notifications.hpp"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QStringList>
#include <QVariantMap>
#include <QtTest>
#include <memory>

#include "tests/app/async_wait.hpp"

using namespace vel::app;
using vel::app::test::get;

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");

constexpr int waitMs = 10'000;

struct NotifyCall {
  QString appName;
  uint replacesId = 0;
  QString summary;
  QString body;
  QStringList actions;
  int timeout = 0;
  uint id = 0;  // what the service answered
};

// The notification service: answers Notify with its own ids (keeping the
// id it is asked to replace when that one is still shown), closes on
// CloseNotification and says so with NotificationClosed.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  FakeNotifications(const QString& connectionName, QStringList capabilities)
      : _connectionName(connectionName),
        _bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)),
        _capabilities(std::move(capabilities)) {}
  ~FakeNotifications() override { stop(); }

  bool start() {
    return _bus.isConnected() &&
           _bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots) &&
           _bus.registerService(serviceName);
  }
  // Gives the name up and leaves the bus.
  void stop() {
    if (!_bus.isConnected())
      return;
    _bus.unregisterService(serviceName);
    _bus.unregisterObject(objectPath);
    QDBusConnection::disconnectFromBus(_connectionName);
    _bus = QDBusConnection(QString());
  }

  QDBusConnection& bus() { return _bus; }

  void emitSignal(const QString& name, const QVariantList& args) {
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, serviceName, name);
    signal.setArguments(args);
    QVERIFY(_bus.send(signal));
  }
  void tap(uint id, const QString& action = QStringLiteral("default")) {
    emitSignal(QStringLiteral("ActionInvoked"), {id, action});
  }

  QList<NotifyCall> notifies;
  QList<uint> closes;
  QSet<uint> shown;

 public Q_SLOTS:
  QStringList GetCapabilities() { return _capabilities; }

  uint Notify(const QString& appName, uint replacesId, const QString& /*icon*/,
              const QString& summary, const QString& body, const QStringList& actions,
              const QVariantMap& /*hints*/, int timeout) {
    const uint id = (replacesId != 0 && shown.contains(replacesId)) ? replacesId : ++_lastId;
    shown.insert(id);
    notifies.append({appName, replacesId, summary, body, actions, timeout, id});
    return id;
  }

  void CloseNotification(uint id) {
    closes.append(id);
    if (shown.remove(id))
      emitSignal(QStringLiteral("NotificationClosed"), {id, 3u});
  }

 private:
  QString _connectionName;
  QDBusConnection _bus;
  QStringList _capabilities;
  uint _lastId = 0;
};

const QStringList fullCapabilities{QStringLiteral("actions"), QStringLiteral("body"),
                                   QStringLiteral("body-markup")};

// Keeps the notifier's warnings, so a test can count them.
QStringList* capturedWarnings = nullptr;
QtMessageHandler previousHandler = nullptr;
void captureWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (capturedWarnings && type == QtWarningMsg && text.startsWith(QStringLiteral("notifications:")))
    capturedWarnings->append(text);
  previousHandler(type, context, text);
}

}  // namespace

class NotificationsTest : public QObject {
  Q_OBJECT

 private:
  int _services = 0;
  QStringList _warnings;

  std::unique_ptr<FakeNotifications> startService(
      const QStringList& capabilities = fullCapabilities) {
    auto service = std::make_unique<FakeNotifications>(
        QStringLiteral("fake-notifications-%1").arg(++_services), capabilities);
    if (!service->start())
      return nullptr;
    return service;
  }

  // A notifier that has met the service.
  static std::unique_ptr<Notifier> readyNotifier() {
    auto notifier = std::make_unique<Notifier>();
    if (!get(notifier->init(), waitMs))
      return nullptr;
    return notifier;
  }

 private Q_SLOTS:
  void initTestCase() {
    if (qEnvironmentVariable("VEL_TEST_SECRET_BUS") != QStringLiteral("empty"))
      QFAIL("run through private_secret_bus.sh empty (ctest), never on the user's own session bus");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    capturedWarnings = &_warnings;
    previousHandler = qInstallMessageHandler(captureWarnings);
  }
  void cleanupTestCase() {
    qInstallMessageHandler(previousHandler);
    capturedWarnings = nullptr;
  }
  void init() { _warnings.clear(); }

  void shown() {
    auto service = startService();
    QVERIFY(service);
    auto notifier = readyNotifier();
    QVERIFY(notifier);
    QVERIFY(notifier->ready());

    QVERIFY(
        notifier->show(QStringLiteral("Ana"), QStringLiteral("hello"), QStringLiteral("dm:u1")));
    QVERIFY(
        notifier->show(QStringLiteral("Friend request"), QStringLiteral("Bo wants to be friends")));
    QTRY_COMPARE_WITH_TIMEOUT(service->notifies.size(), 2, waitMs);
    const NotifyCall dm = service->notifies[0];
    QCOMPARE(dm.appName, QStringLiteral("Veyra"));
    QCOMPARE(dm.replacesId, 0u);
    QCOMPARE(dm.summary, QStringLiteral("Ana"));
    QCOMPARE(dm.body, QStringLiteral("hello"));
    QCOMPARE(dm.timeout, -1);
    // A click on a notification with a target reports it; one without a
    // target has nothing to open.
    QCOMPARE(dm.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open")}));
    QCOMPARE(service->notifies[1].actions, QStringList());
    QCOMPARE(service->notifies[1].replacesId, 0u);
    QVERIFY(_warnings.isEmpty());
  }

  // The same target replaces its notification; another target adds one.
  // Shows that come while the service has not answered yet wait for its id
  // and only the newest of them goes out.
  void replaced() {
    auto service = startService();
    QVERIFY(service);
    auto notifier = readyNotifier();
    QVERIFY(notifier);
    const QString channel = QStringLiteral("c:s1:ch1");

    QVERIFY(notifier->show(QStringLiteral("#general"), QStringLiteral("one"), channel));
    QTRY_COMPARE_WITH_TIMEOUT(service->notifies.size(), 1, waitMs);
    // The service has it; the notifier learns its id when the answer comes.
    QTRY_VERIFY_WITH_TIMEOUT(!notifier->awaitingId(channel), waitMs);
    const uint first = service->notifies[0].id;
    QVERIFY(notifier->show(QStringLiteral("#general"), QStringLiteral("two"), channel));
    QVERIFY(notifier->show(QStringLiteral("#general"), QStringLiteral("three"), channel));
    QVERIFY(notifier->show(QStringLiteral("#general"), QStringLiteral("four"), channel));
    QVERIFY(notifier->show(QStringLiteral("#random"), QStringLiteral("elsewhere"),
                           QStringLiteral("c:s1:ch2")));
    QTRY_COMPARE_WITH_TIMEOUT(service->notifies.size(), 4, waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!notifier->awaitingId(channel), waitMs);
    // One more after "four" has been answered: nothing went out between.
    QVERIFY(notifier->show(QStringLiteral("#general"), QStringLiteral("five"), channel));
    QTRY_COMPARE_WITH_TIMEOUT(service->notifies.size(), 5, waitMs);

    QStringList bodies;
    for (const NotifyCall& call : service->notifies)
      bodies << call.body;
    // "two" goes out at once (the id of "one" is known); "three" waits for
    // the answer to "two" and is overtaken by "four".
    QCOMPARE(bodies.size(), 5);
    QCOMPARE(bodies[1], QStringLiteral("two"));
    QVERIFY(bodies.contains(QStringLiteral("elsewhere")));
    QVERIFY(!bodies.contains(QStringLiteral("three")));
    QCOMPARE(bodies[3], QStringLiteral("four"));
    QCOMPARE(bodies[4], QStringLiteral("five"));
    for (const NotifyCall& call : service->notifies) {
      if (call.body == QStringLiteral("elsewhere")) {
        QCOMPARE(call.replacesId, 0u);
        QVERIFY(call.id != first);
      } else if (call.body != QStringLiteral("one")) {
        QCOMPARE(call.replacesId, first);
        QCOMPARE(call.id, first);
      }
    }
  }

  void cleared() {
    auto service = startService();
    QVERIFY(service);
    auto notifier = readyNotifier();
    QVERIFY(notifier);
    const QString dm = QStringLiteral("dm:u1");

    notifier->clear(dm);  // nothing shown: nothing to close
    QVERIFY(notifier->show(QStringLiteral("Ana"), QStringLiteral("hi"), dm));
    QTRY_COMPARE_WITH_TIMEOUT(service->notifies.size(), 1, waitMs);
    const uint id = service->notifies[0].id;
    notifier->clear(dm);
    QTRY_COMPARE_WITH_TIMEOUT(service->closes, QList<uint>{id}, waitMs);
    // After a clear the target starts afresh.
    QVERIFY(notifier->show(QStringLiteral("Ana"), QStringLiteral("again"), dm));
    QTRY_COMPARE_WITH_TIMEOUT(service->notifies.size(), 2, waitMs);
    QCOMPARE(service->notifies[1].replacesId, 0u);

    // A clear while the service has not answered yet closes what it
    // answers; clearAll closes the rest, with or without a target.
    QVERIFY(notifier->show(QStringLiteral("#general"), QStringLiteral("x"),
                           QStringLiteral("c:s1:ch1")));
    notifier->clear(QStringLiteral("c:s1:ch1"));
    QVERIFY(notifier->show(QStringLiteral("Friend request"), QStringLiteral("Bo")));
    QTRY_COMPARE_WITH_TIMEOUT(service->notifies.size(), 4, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(service->closes.size(), 2, waitMs);
    QCOMPARE(service->closes[1], service->notifies[2].id);
    notifier->clearAll();
    QTRY_COMPARE_WITH_TIMEOUT(service->shown, QSet<uint>(), waitMs);
    QCOMPARE(service->closes.size(), 4);
  }

  // A click reaches the tapped signal with the notification's target, only
  // for the service's default action on a notification of ours that is
  // still shown, and only from the service itself.
  void tapped() {
    auto service = startService();
    QVERIFY(service);
    auto notifier = readyNotifier();
    QVERIFY(notifier);
    QSignalSpy taps(notifier.get(), &Notifier::tapped);

    QVERIFY(notifier->show(QStringLiteral("#general"), QStringLiteral("hi"),
                           QStringLiteral("c:s1:ch1")));
    QVERIFY(notifier->show(QStringLiteral("Ana"), QStringLiteral("hi"), QStringLiteral("dm:u1")));
    QVERIFY(notifier->show(QStringLiteral("Friend request"), QStringLiteral("Bo")));
    QTRY_COMPARE_WITH_TIMEOUT(service->notifies.size(), 3, waitMs);
    uint channelId = 0, dmId = 0, untargetedId = 0;
    for (const NotifyCall& call : service->notifies) {
      if (call.summary == QStringLiteral("#general"))
        channelId = call.id;
      else if (call.summary == QStringLiteral("Ana"))
        dmId = call.id;
      else
        untargetedId = call.id;
    }

    service->tap(channelId);
    QTRY_COMPARE_WITH_TIMEOUT(taps.size(), 1, waitMs);
    QCOMPARE(taps[0][0].toString(), QStringLiteral("c:s1:ch1"));

    // Another client on the bus sends the service's signal: no tap. Its
    // signal has passed the bus before the service's next one is sent.
    auto intruder =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("intruder"));
    QDBusMessage fake =
        QDBusMessage::createSignal(objectPath, serviceName, QStringLiteral("ActionInvoked"));
    fake.setArguments({dmId, QStringLiteral("default")});
    QVERIFY(intruder.send(fake));
    QVERIFY(intruder.interface()->isServiceRegistered(serviceName).value());
    QDBusConnection::disconnectFromBus(QStringLiteral("intruder"));

    service->tap(untargetedId);                          // nothing to open
    service->tap(dmId, QStringLiteral("other-action"));  // not a click on it
    service->tap(9999);                                  // not ours
    service->emitSignal(QStringLiteral("NotificationClosed"), {channelId, 2u});
    service->tap(channelId);  // closed: gone
    service->tap(dmId);
    QTRY_COMPARE_WITH_TIMEOUT(taps.size(), 2, waitMs);
    QCOMPARE(taps[1][0].toString(), QStringLiteral("dm:u1"));
  }

  // Bodies are other people's text: escaped when the service reads markup
  // in them, as they are when it does not. Titles are never markup.
  void markupEscaped_data() {
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QStringList>("actions");
    const QString text = QStringLiteral("<b>hi</b> & <a href=\"x\">'y'</a>");
    const QStringList open{QStringLiteral("default"), QStringLiteral("Open")};
    QTest::newRow("body-markup")
        << fullCapabilities << text
        << QStringLiteral(
               "&lt;b&gt;hi&lt;/b&gt; &amp; &lt;a href=&quot;x&quot;&gt;&#39;y&#39;&lt;/a&gt;")
        << open;
    QTest::newRow("entities") << fullCapabilities << QStringLiteral("&amp; &#60;")
                              << QStringLiteral("&amp;amp; &amp;#60;") << open;
    QTest::newRow("plain service")
        << QStringList{QStringLiteral("actions"), QStringLiteral("body")} << text << text << open;
    QTest::newRow("no actions") << QStringList{QStringLiteral("body")} << text << text
                                << QStringList();
  }
  void markupEscaped() {
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    QFETCH(QString, sent);
    QFETCH(QStringList, actions);
    auto service = startService(capabilities);
    QVERIFY(service);
    auto notifier = readyNotifier();
    QVERIFY(notifier);
    const QString title = QStringLiteral("<i>Ana</i> & co");
    QVERIFY(notifier->show(title, body, QStringLiteral("dm:u1")));
    QTRY_COMPARE_WITH_TIMEOUT(service->notifies.size(), 1, waitMs);
    QCOMPARE(service->notifies[0].body, sent);
    QCOMPARE(service->notifies[0].summary, title);
    QCOMPARE(service->notifies[0].actions, actions);
  }

  // No service on the bus, or no bus at all: nothing is shown, nothing
  // fails, and the failure is logged once.
  void noService_data() {
    QTest::addColumn<bool>("connected");
    QTest::newRow("empty bus") << true;
    QTest::newRow("no bus") << false;
  }
  void noService() {
    QFETCH(bool, connected);
    Notifier notifier(connected ? QDBusConnection::sessionBus()
                                : QDBusConnection(QStringLiteral("none")));
    QVERIFY(!get(notifier.init(), waitMs));
    QVERIFY(!get(notifier.init(), waitMs));  // asks again, logs no more
    QVERIFY(!notifier.ready());
    QVERIFY(!notifier.show(QStringLiteral("Ana"), QStringLiteral("hi"), QStringLiteral("dm:u1")));
    QVERIFY(!notifier.show(QStringLiteral("Friend request"), QStringLiteral("Bo")));
    notifier.clear(QStringLiteral("dm:u1"));
    notifier.clearAll();
    QCOMPARE(_warnings.size(), 1);
  }

  // The service leaves after the notifier met it: shows fail quietly (one
  // line in the log) and work again once a service is back.
  void serviceGone() {
    auto service = startService();
    QVERIFY(service);
    auto notifier = readyNotifier();
    QVERIFY(notifier);
    service.reset();
    QVERIFY(notifier->show(QStringLiteral("Ana"), QStringLiteral("hi"), QStringLiteral("dm:u1")));
    QVERIFY(notifier->show(QStringLiteral("Bo"), QStringLiteral("hi"), QStringLiteral("dm:u2")));
    QTRY_COMPARE_WITH_TIMEOUT(_warnings.size(), 1, waitMs);

    service = startService();
    QVERIFY(service);
    QVERIFY(notifier->show(QStringLiteral("Ana"), QStringLiteral("back"), QStringLiteral("dm:u1")));
    QTRY_COMPARE_WITH_TIMEOUT(service->notifies.size(), 1, waitMs);
    QCOMPARE(service->notifies[0].body, QStringLiteral("back"));
    QCOMPARE(service->notifies[0].replacesId, 0u);
    QCOMPARE(_warnings.size(), 1);
  }
};

QTEST_GUILESS_MAIN(NotificationsTest)
#include "notifications_test.moc"
