// The push relay client: the identity and its store, the notices of opened
// payloads, and the long-poll listener against a test relay over loopback
// HTTP, with payloads sealed as the server seals them and opened by the real
// core. Waits between polls go through an injected sleep that records them.
#include "app/services/push.hpp"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include <sys/stat.h>

#include "app/bindings/api.hpp"
#include "core/crypto/encoding.hpp"
#include "core/crypto/labels.hpp"
#include "core/crypto/sealed.hpp"
#include "devserver/relay.hpp"
#include "tests/app/async_wait.hpp"

using namespace vel::app;
using namespace std::chrono_literals;
using vel::app::test::get;

namespace {

// A payload sealed under the hex key, as the server forwards it.
std::string sealed(const QString& keyHex, const std::string& text) {
  // The key must be 64 hex digits, because the span below takes exactly 32 bytes from the decoded
  // data. The plain span only views the text, which therefore has to live until seal_blob returns.
  const auto key = vel::crypto::hex_decode(keyHex.toStdString());
  const std::span<const std::uint8_t> plain(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  const auto blob =
      vel::crypto::seal_blob(std::span<const std::uint8_t, 32>(key->data(), 32),
                             vel::crypto::label_bytes(vel::crypto::PUSH_LABEL), plain);
  return vel::crypto::bytes_to_hex(blob);
}

struct RecordingSink final : NotificationSink {
  QList<PushNotice> shown;
  void show(const QString& title, const QString& body,
            const std::optional<QString>& target) override {
    shown << PushNotice{title, body, target};
  }
};

// A listener on a fresh identity whose endpoint is a topic on the relay.
struct Fixture {
  // Once stopAfterWaits waits are recorded, the loop is left hanging in its sleep. With 2, the
  // first wait resumes and the second is noted but never continued, so a test can compare an exact
  // list of waits without racing further polls.
  explicit Fixture(vel::devserver::TestRelay& relay, std::size_t stopAfterWaits = 1000) {
    store = std::make_shared<FilePushStore>(dir.path());
    key = randomHex(32);
    topic = QStringLiteral("ovc_") + randomHex(16);
    // Endpoint and key are stored in one call, while no position is stored, so the first poll has
    // to use the listener's own starting point.
    store->set(QString::fromLatin1(kPushEndpointKey),
               QString::fromStdString(relay.base_url()) + "/" + topic,
               QString::fromLatin1(kPushKeyKey), key);
    PushListener::Deps deps;
    deps.store = store;
    deps.notifier = sink;
    // The listener's clock reads this field, so time stands still until a test adds to it.
    deps.timing.now = [this] {
      return now;
    };
    deps.timing.sleep = [this, stopAfterWaits](QObject* context, std::chrono::milliseconds ms,
                                               std::function<void()> then) {
      waits << ms;
      if (static_cast<std::size_t>(waits.size()) < stopAfterWaits)
        QTimer::singleShot(0, context, std::move(then));
    };
    listener = std::make_unique<PushListener>(std::move(deps));
  }

  // The request path expected from the listener, where since is either a message id or the
  // starting age "10m".
  [[nodiscard]] std::string target(const std::string& since) const {
    return "/" + topic.toStdString() + "/json?since=" + since;
  }
  [[nodiscard]] QString since() const {
    return store->get(QString::fromLatin1(kPushSinceKey)).value_or(QString());
  }

  // Declared before the store because the constructor builds the store on this folder, and removed
  // only after the members below it are destroyed.
  QTemporaryDir dir;
  std::shared_ptr<FilePushStore> store;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  QString key;
  QString topic;
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  QList<std::chrono::milliseconds> waits;
  // Declared last so that it is destroyed first: its clock and sleep callbacks hold this and use
  // now and waits.
  std::unique_ptr<PushListener> listener;
};

}  // namespace

class PushTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void randomHexIsFreshLowerCaseHex();
  void theIdentityIsMadeOnceAndKeptTogether();
  void noticesFollowThePayload_data();
  void noticesFollowThePayload();
  void pollsFromTheStoredPositionAndShowsNotices();
  void linesAreFilteredAndABrokenLineEndsTheAttempt();
  void failuresBackOffUpToAMinute();
  void theWatchdogDropsASilentConnectionAndTheSameLoopReconnects();
};

// Qt Test runs this slot before the test functions, so the core library is ready before any
// payload is sealed or opened.
void PushTest::initTestCase() {
  get(VelLib::init(), 60'000);
}

void PushTest::randomHexIsFreshLowerCaseHex() {
  // The argument counts bytes, two digits each, so 16 gives 32 digits. The \z anchor, unlike $,
  // also refuses a trailing newline.
  const QString a = randomHex(16);
  QVERIFY(QRegularExpression(QStringLiteral("\\A[0-9a-f]{32}\\z")).match(a).hasMatch());
  QVERIFY(a != randomHex(16));
  QCOMPARE(randomHex(0), QString());
}

void PushTest::theIdentityIsMadeOnceAndKeptTogether() {
  QTemporaryDir dir;
  // The app folder does not exist yet, so the store has to create it when the identity is first
  // saved.
  auto store = std::make_shared<FilePushStore>(dir.path() + "/app");
  const PushIdentity first = get(pushIdentity(store));
  QVERIFY(QRegularExpression(QStringLiteral("\\Ahttps://push\\.orvek\\.app/ovc_[0-9a-f]{32}\\z"))
              .match(first.endpoint)
              .hasMatch());
  QVERIFY(QRegularExpression(QStringLiteral("\\A[0-9a-f]{64}\\z")).match(first.key).hasMatch());
  QCOMPARE(get(pushIdentity(store)), first);
  // Kept in the app's folder, readable by the user only; another store on
  // the same folder (the background task's) sees the same identity.
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(store->path()).constData(), &st), 0);
  // The mask drops the file type bits that st_mode also carries and leaves just the permissions.
  QCOMPARE(st.st_mode & 0777, 0600u);
  FilePushStore other(dir.path() + "/app");
  QCOMPARE(loadOrMakePushIdentity(other), first);

  // With one part missing, both are made anew.
  QFile file(store->path());
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // The file now holds an endpoint without its key. The new identity may reuse neither this lone
  // endpoint nor anything of the first identity, and the last comparison shows that the new pair
  // was written back.
  file.write(R"({"ovc_push_endpoint":"https://push.orvek.app/ovc_0"})");
  file.close();
  const PushIdentity second = loadOrMakePushIdentity(*store);
  QVERIFY(second.endpoint != first.endpoint && second.endpoint != "https://push.orvek.app/ovc_0");
  QVERIFY(second.key != first.key);
  QCOMPARE(loadOrMakePushIdentity(*store), second);
}

void PushTest::noticesFollowThePayload_data() {
  QTest::addColumn<QString>("payload");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("body");
  QTest::addColumn<QString>("target");  // empty for none
  QTest::newRow("dm") << R"({"t":"dm","n":"Ann","u":"7"})"
                      << "Ann"
                      << "Sent you a message"
                      << "dm:7";
  // Ids may come as strings or as numbers, and both give the same target text.
  QTest::newRow("dm, numeric id, no name") << R"({"t":"dm","u":7})"
                                           << "Someone"
                                           << "Sent you a message"
                                           << "dm:7";
  QTest::newRow("channel") << R"({"t":"c","n":"Bo","s":"3","c":"4","sn":"Guild","cn":"general"})"
                           << "Bo in #general"
                           << "New message in Guild"
                           << "c:3:4";
  QTest::newRow("channel, names absent") << R"({"t":"c","s":3,"c":4})"
                                         << "Someone in #channel"
                                         << "New message in a server"
                                         << "c:3:4";
  QTest::newRow("unknown kind") << R"({"t":"x"})"
                                << "Veyra"
                                << "New message"
                                << "";
  // A name of the wrong type spoils the whole payload: the notice turns generic and has no target,
  // although the user id alone would have been usable.
  QTest::newRow("wrong type") << R"({"t":"dm","n":5,"u":"7"})"
                              << "Veyra"
                              << "New message"
                              << "";
  QTest::newRow("not an object") << "hello"
                                 << "Veyra"
                                 << "New message"
                                 << "";
}

void PushTest::noticesFollowThePayload() {
  QFETCH(QString, payload);
  QFETCH(QString, title);
  QFETCH(QString, body);
  QFETCH(QString, target);
  // An optional holding an empty string is not equal to nullopt, so the empty column has to be
  // turned into a real none before the comparison.
  const std::optional<QString> t = target.isEmpty() ? std::nullopt : std::optional(target);
  QCOMPARE(noticeFor(payload), (PushNotice{title, body, t}));
}

void PushTest::pollsFromTheStoredPositionAndShowsNotices() {
  vel::devserver::TestRelay relay;
  // The relay ends the response after each message, which makes the listener go through its wait
  // and a new request instead of staying on one open poll.
  relay.set_close_after_each(true);
  Fixture f(relay);
  // Published before the listener starts, so it arrives only because the first poll asks for the
  // last ten minutes.
  const std::string first =
      relay.publish(f.topic.toStdString(), sealed(f.key, R"({"t":"dm","n":"Ann","u":"7"})"));
  f.listener->onStart();
  QTRY_COMPARE_WITH_TIMEOUT(f.sink->shown.size(), 1, 20'000);
  QCOMPARE(f.sink->shown[0], (PushNotice{"Ann", "Sent you a message", QStringLiteral("dm:7")}));
  // The body ended after the message: polled again 2 s later, from its id.
  QTRY_VERIFY_WITH_TIMEOUT(relay.requests().size() >= 2u, 20'000);
  QCOMPARE(relay.requests()[0], f.target("10m"));
  QCOMPARE(relay.requests()[1], f.target(first));
  QCOMPARE(f.waits.first(), 2000ms);
  // No waiting is needed here, since the second request already carried this position.
  QCOMPARE(f.since(), QString::fromStdString(first));

  const std::string second = relay.publish(
      f.topic.toStdString(),
      sealed(f.key, R"({"t":"c","n":"Bo","s":"3","c":"4","sn":"Guild","cn":"general"})"));
  QTRY_COMPARE_WITH_TIMEOUT(f.sink->shown.size(), 2, 20'000);
  QCOMPARE(f.sink->shown[1],
           (PushNotice{"Bo in #general", "New message in Guild", QStringLiteral("c:3:4")}));
  // The notice can appear before the position is saved, so this check has to wait as well.
  QTRY_COMPARE_WITH_TIMEOUT(f.since(), QString::fromStdString(second), 20'000);
  f.listener->onDestroy();
  QTRY_VERIFY_WITH_TIMEOUT(!f.listener->running(), 20'000);
}

void PushTest::linesAreFilteredAndABrokenLineEndsTheAttempt() {
  vel::devserver::TestRelay relay;
  Fixture f(relay, 2);
  const std::string topic = f.topic.toStdString();
  f.listener->onStart();
  // The lines below need an open poll to travel on, so the first request must have arrived.
  QTRY_VERIFY_WITH_TIMEOUT(relay.requests().size() >= 1u, 20'000);
  // The id of an event that is not a message must not become the position.
  relay.publish_line(topic, R"({"event":"open","id":"99"})");
  relay.publish_line(topic, "");
  // This message carries no id, yet it must still be opened and shown.
  relay.publish_line(topic, R"({"event":"message","message":")" +
                                sealed(f.key, R"({"t":"dm","n":"Cy","u":"9"})") + "\"}");
  // A payload under another key does not open; its position is kept all the same.
  const std::string unopened = relay.publish(topic, sealed(randomHex(32), R"({"t":"dm"})"));
  // Lines are handled in order, so once the last one's position is stored the earlier ones are
  // done too, and the count of one notice below is final.
  QTRY_COMPARE_WITH_TIMEOUT(f.since(), QString::fromStdString(unopened), 20'000);
  QCOMPARE(f.sink->shown.size(), 1);
  QCOMPARE(f.sink->shown[0].title, QStringLiteral("Cy"));
  QVERIFY(f.waits.isEmpty());

  // A line that is not a JSON object ends the attempt; the next one asks
  // from the kept position and meets the same line; each answer was a 200,
  // which brings the wait after it back to 2 s.
  relay.publish_line(topic, "not json");
  QTRY_VERIFY_WITH_TIMEOUT(relay.requests().size() >= 2u, 20'000);
  QTRY_COMPARE_WITH_TIMEOUT(f.waits.size(), 2, 20'000);
  // Two failed attempts in a row would give 2 s and 4 s if the 200 answers did not reset the
  // delay.
  QCOMPARE(f.waits, QList<std::chrono::milliseconds>({2s, 2s}));
  QCOMPARE(relay.requests()[1], f.target(unopened));
  // Still one notice: asking from the kept position did not show the earlier message again.
  QCOMPARE(f.sink->shown.size(), 1);
}

void PushTest::failuresBackOffUpToAMinute() {
  vel::devserver::TestRelay relay;
  // One failure more than the six waits allowed, so no successful answer can reset the delay while
  // the list is being built.
  relay.fail_next(7, 503);
  Fixture f(relay, 6);
  f.listener->onStart();
  QTRY_COMPARE_WITH_TIMEOUT(f.waits.size(), 6, 20'000);
  // The delay doubles from 2 s, and the sixth step, which would be 64 s, is capped at 60 s.
  QCOMPARE(f.waits, QList<std::chrono::milliseconds>({2s, 4s, 8s, 16s, 32s, 60s}));
  // One request comes before each wait; the seventh is never sent because the sixth sleep does not
  // continue.
  QCOMPARE(relay.requests().size(), 6u);
  QVERIFY(f.sink->shown.isEmpty());
  // Hanging in a sleep still counts as running: failures alone don't end the loop.
  QVERIFY(f.listener->running());
}

void PushTest::theWatchdogDropsASilentConnectionAndTheSameLoopReconnects() {
  vel::devserver::TestRelay relay;
  Fixture f(relay);
  f.listener->onStart();
  QTRY_VERIFY_WITH_TIMEOUT(relay.requests().size() >= 1u, 20'000);
  // The relay must hold the poll open before the clock moves, so that the tick meets a connection
  // that is established but silent.
  QTRY_COMPARE_WITH_TIMEOUT(relay.open_polls(), 1u, 20'000);
  // Within the limit nothing happens.
  f.now += 180s;
  f.listener->onRepeatEvent();
  // Keeps the event loop turning for a moment, so that a wrongly started reconnect would have time
  // to reach the relay.
  QTest::qWait(300);
  QVERIFY(relay.requests().size() < 2u);
  QVERIFY(f.waits.isEmpty());

  f.now += 1s;
  f.listener->onRepeatEvent();
  QTRY_VERIFY_WITH_TIMEOUT(relay.requests().size() >= 2u, 20'000);
  // A single wait of 2 s shows that the dropped poll went through the loop's usual delay, once.
  QCOMPARE(f.waits, QList<std::chrono::milliseconds>({2s}));
  QVERIFY(f.listener->running());
  // The reconnected poll is fresh again, and a tick starts no second loop.
  f.listener->onRepeatEvent();
  QTest::qWait(300);
  QVERIFY(relay.requests().size() < 3u);
  // One open poll means that the relay has also let go of the dropped connection.
  QTRY_COMPARE_WITH_TIMEOUT(relay.open_polls(), 1u, 20'000);

  // Stopping happens while a poll is open, so the loop has to end without waiting for the relay to
  // answer.
  f.listener->onDestroy();
  QTRY_VERIFY_WITH_TIMEOUT(!f.listener->running(), 20'000);
  // Sleeps last no real time here, so a loop that was still alive would send its third request
  // well within this pause.
  QTest::qWait(300);
  QVERIFY(relay.requests().size() < 3u);
}

QTEST_MAIN(PushTest)
#include "push_test.moc"
