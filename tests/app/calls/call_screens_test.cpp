// The call screens on real media: two real application states against an
// in-process development server, each with the WebRTC engine over
// 127.0.0.1 only (a synthetic camera showing its moving pattern and a
// synthetic microphone), each under the real QML of the signed-in home
// screen with the call overlay in a window of its own. alice presses the
// video call button of her direct conversation with bob; bob's incoming
// card appears (and his ring plays while it is up) and he answers from it;
// both call screens draw the other's video, which is checked by the frames
// that reached the tile's video item; alice's mute shows on bob's tile; the
// hang-up ends both screens and the other side shows why. Every wait is
// bounded; the users' clocks move on with real time.
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/bindings/api.hpp"
#include "app/calls/call_manager.hpp"
#include "app/calls/lazy_media.hpp"
#include "app/calls/webrtc/webrtc_media.hpp"
#include "app/desktop/engine_host.hpp"
#include "app/state/app_state.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

using namespace vel::app;
using vel::app::test::get;
using vel::app::test::User;
using vel::app::test::waitUntil;

namespace {

// Rings as they would play: what plays now.
class WatchedRings final : public RingPlayer {
 public:
  void play(const QString& path, bool loop, double volume) override {
    (void)loop;
    (void)volume;
    playing = path;
  }
  void stop() override { playing.clear(); }
  QString playing;
};

struct Person {
  std::unique_ptr<User> user;
  std::shared_ptr<WatchedRings> rings = std::make_shared<WatchedRings>();
  qint64 id = 0;
  std::unique_ptr<QQuickWindow> window;
  QQuickItem* root = nullptr;

  CallManager& calls() const { return user->state->calls(); }
  // The shown item of that name, or null (by the item tree: delegates and
  // popups are not the QObject children of the screen).
  QQuickItem* find(const QString& name) const { return findIn(window->contentItem(), name); }
  static QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (!item || !item->isVisible())
      return nullptr;
    if (item->objectName() == name)
      return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = findIn(child, name))
        return found;
    }
    return nullptr;
  }
};

// With VEL_CALL_SHOTS set to a folder, the window as it is now goes there
// as <name>.png (for looking at the screens; nothing is compared).
void shoot(const Person& p, const QString& name) {
  const QString folder = qEnvironmentVariable("VEL_CALL_SHOTS");
  if (folder.isEmpty())
    return;
  QCoreApplication::processEvents();
  (void)p.window->grabWindow().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The same at a phone's width, then back.
void shootNarrow(const Person& p, const QString& name) {
  if (qEnvironmentVariable("VEL_CALL_SHOTS").isEmpty())
    return;
  const QSize wide = p.window->size();
  p.window->resize(390, 780);
  p.root->setSize(QSizeF(390, 780));
  QTest::qWait(200);
  shoot(p, name);
  p.window->resize(wide);
  p.root->setSize(wide);
  QTest::qWait(200);
}

void press(QQuickItem* button) {
  QVERIFY(button);
  QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
}

}  // namespace

class CallScreensTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void aVideoCallFromTheChatIsAnsweredFromTheCardAndDrawnOnBothScreens();
  void aVoiceRoomIsJoinedFromTheBannerByTwoMembers();
  void cleanupTestCase();

 private:
  void addPerson(Person& p, const QString& handle);
  void showHome(Person& p);
  bool tickUntil(const std::function<bool()>& done, int ms);

  QTemporaryDir _dir;
  std::unique_ptr<vel::devserver::TestServer> _server;
  QString _url;
  QQmlEngine _engine;
  Person _alice;
  Person _bob;
  QElapsedTimer _real;
  qint64 _moved = 0;
  qint64 _space = 0;
  qint64 _lounge = 0;
};

void CallScreensTest::addPerson(Person& p, const QString& handle) {
  auto media = std::make_shared<LazyMediaStack>([]() -> std::shared_ptr<MediaStack> {
    WebRtcOptions options;
    options.loopbackOnly = true;
    options.videoDevice = WebRtcOptions::VideoDevice::synthetic;
    return std::make_shared<WebRtcMediaStack>(options);
  });
  p.user = vel::app::test::registerUser(_dir, _url, handle, media, p.rings);
  p.id = p.user->core.userId();
}

void CallScreensTest::showHome(Person& p) {
  QQmlComponent component(&_engine);
  component.setData(
      "import QtQuick\nimport App\n"
      "CallOverlay { id: overlay; width: 1100; height: 720\n"
      "  HomeScreen { anchors.fill: parent; state: overlay.state } }\n",
      QUrl(QStringLiteral("qrc:/call_screens_test.qml")));
  QVERIFY2(component.isReady(), qPrintable(component.errorString()));
  QObject* made = component.createWithInitialProperties(
      {{QStringLiteral("state"), QVariant::fromValue(p.user->state.get())}});
  QVERIFY2(made, qPrintable(component.errorString()));
  p.window = std::make_unique<QQuickWindow>();
  p.window->resize(1100, 720);
  p.root = qobject_cast<QQuickItem*>(made);
  QVERIFY(p.root);
  p.root->setParent(p.window.get());
  p.root->setParentItem(p.window->contentItem());
  p.window->show();
}

bool CallScreensTest::tickUntil(const std::function<bool()>& done, int ms) {
  return waitUntil(
      [&] {
        const qint64 now = _real.elapsed();
        for (Person* p : {&_alice, &_bob})
          p->user->clock->advance(now - _moved);
        _moved = now;
        return done();
      },
      ms);
}

void CallScreensTest::initTestCase() {
  QVERIFY(_dir.isValid());
  _real.start();
  get(VelLib::init(), 30'000);
  _server = std::make_unique<vel::devserver::TestServer>();
  _url = QString::fromStdString(_server->ws_url());
  refuseNetwork(_engine);
  _engine.addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/data"));
  addPerson(_alice, QStringLiteral("alice"));
  addPerson(_bob, QStringLiteral("bob"));
  // Friends with a direct conversation: each knows the other's handle.
  get(_bob.user->core.addFriend(_alice.id), 30'000);
  get(_alice.user->core.addFriend(_bob.id), 30'000);
  get(_alice.user->core.sendDm(_bob.id, QStringLiteral("call me")), 30'000);
  // A space of both with a voice channel.
  _space = get(_alice.user->core.createServer(QStringLiteral("Guild")), 30'000);
  _lounge = get(_alice.user->core.createVoiceChannel(_space, QStringLiteral("Lounge")), 30'000);
  const QString invite = get(_alice.user->core.createInvite(_space, false), 30'000);
  QCOMPARE(get(_bob.user->core.joinInvite(invite), 30'000), _space);
  for (Person* p : {&_alice, &_bob})
    get(p->user->state->start(), 30'000);
  showHome(_alice);
  showHome(_bob);
}

void CallScreensTest::cleanupTestCase() {
  for (Person* p : {&_alice, &_bob}) {
    if (p->window) {
      delete p->root;
      p->window.reset();
    }
  }
  for (Person* p : {&_alice, &_bob}) {
    if (p->user)
      p->user->state->dispose();
  }
  _bob.user.reset();
  _alice.user.reset();
  _server.reset();
}

void CallScreensTest::aVideoCallFromTheChatIsAnsweredFromTheCardAndDrawnOnBothScreens() {
  CallManager& alice = _alice.calls();
  CallManager& bob = _bob.calls();

  // alice opens her conversation with bob and presses its video call button.
  _alice.user->state->selectDm(_bob.id);
  QVERIFY(
      waitUntil([&] { return _alice.find(QStringLiteral("videoCallButton")) != nullptr; }, 10'000));
  press(_alice.find(QStringLiteral("videoCallButton")));
  QVERIFY(waitUntil([&] { return _alice.find(QStringLiteral("callScreen")) != nullptr; }, 10'000));

  // bob's card shows who calls and how, and his ring plays while it is up.
  QVERIFY(
      waitUntil([&] { return _bob.find(QStringLiteral("incomingCallCard")) != nullptr; }, 10'000));
  QVERIFY(bob.incomingViewShown());
  shoot(_bob, QStringLiteral("incoming_card"));
  shootNarrow(_bob, QStringLiteral("incoming_card_phone"));
  QVERIFY(!_bob.rings->playing.isEmpty());
  QCOMPARE(_bob.find(QStringLiteral("incomingSubtitle"))->property("text").toString(),
           QStringLiteral("Incoming video call"));
  QCOMPARE(_bob.find(QStringLiteral("incomingAnswer"))->property("tip").toString(),
           QStringLiteral("Answer with video"));
  press(_bob.find(QStringLiteral("incomingAnswer")));
  QVERIFY(waitUntil([&] { return _bob.find(QStringLiteral("callScreen")) != nullptr; }, 10'000));
  QVERIFY(!_bob.find(QStringLiteral("incomingCallCard")));
  QVERIFY(_bob.rings->playing.isEmpty());

  // Each screen draws the other's moving pattern: frames reach the video
  // item of the other person's tile, and the own preview shows too.
  const auto framesOf = [](const Person& p, const QString& name) {
    QQuickItem* video = p.find(name);
    return video ? video->property("frames").toInt() : 0;
  };
  QVERIFY(tickUntil(
      [&] {
        return alice.stageName() == QLatin1String("live") &&
               framesOf(_alice, QStringLiteral("peerVideo")) > 5 &&
               framesOf(_bob, QStringLiteral("peerVideo")) > 5;
      },
      30'000));
  QVERIFY(framesOf(_alice, QStringLiteral("callPreviewVideo")) > 0);
  shoot(_alice, QStringLiteral("call_screen_alice"));
  shoot(_bob, QStringLiteral("call_screen_bob"));
  shootNarrow(_alice, QStringLiteral("call_screen_phone"));
  QCOMPARE(_alice.find(QStringLiteral("peerVideo"))->property("frameSize").toSize().isEmpty(),
           false);
  QCOMPARE(_alice.find(QStringLiteral("callTitle"))->property("text").toString(),
           QStringLiteral("bob"));
  QVERIFY(_alice.find(QStringLiteral("callTile_") + QString::number(_bob.id)));

  // alice mutes: bob's tile of her shows the crossed-out microphone.
  QVERIFY(!_bob.find(QStringLiteral("tagMuted")));
  press(_alice.find(QStringLiteral("callMute")));
  QVERIFY(tickUntil([&] { return _bob.find(QStringLiteral("tagMuted")) != nullptr; }, 10'000));
  QCOMPARE(_alice.find(QStringLiteral("callMute"))->property("label").toString(),
           QStringLiteral("Unmute"));

  // Back to the chats: the pill runs the call; alice hangs up from it.
  press(_alice.find(QStringLiteral("callBackToChats")));
  QVERIFY(waitUntil([&] { return _alice.find(QStringLiteral("callPill")) != nullptr; }, 10'000));
  QVERIFY(!_alice.find(QStringLiteral("callScreen")));
  QCOMPARE(_alice.find(QStringLiteral("callPillTitle"))->property("text").toString(),
           QStringLiteral("bob"));
  shoot(_alice, QStringLiteral("call_pill"));
  shootNarrow(_alice, QStringLiteral("call_pill_phone"));
  press(_alice.find(QStringLiteral("callPillHangUp")));

  // Both screens go; bob is told why, alice (who hung up) is not.
  QVERIFY(waitUntil([&] { return !alice.inCall() && !bob.inCall(); }, 10'000));
  QVERIFY(
      waitUntil([&] { return _bob.find(QStringLiteral("callEndCapsule")) != nullptr; }, 10'000));
  QCOMPARE(_bob.find(QStringLiteral("callEndText"))->property("text").toString(),
           QStringLiteral("Call ended"));
  shoot(_bob, QStringLiteral("end_capsule"));
  QVERIFY(!_bob.find(QStringLiteral("callScreen")));
  QVERIFY(!_alice.find(QStringLiteral("callPill")));
  QVERIFY(!_alice.find(QStringLiteral("callEndCapsule")));
}

void CallScreensTest::aVoiceRoomIsJoinedFromTheBannerByTwoMembers() {
  CallManager& alice = _alice.calls();
  CallManager& bob = _bob.calls();
  const QVariant space = QVariant::fromValue(_space);
  const QVariant lounge = QVariant::fromValue(_lounge);
  const auto text = [](const Person& p, const QString& name) {
    QQuickItem* item = p.find(name);
    return item ? item->property("text").toString() : QString();
  };

  // alice opens the voice channel: nobody is in, she joins from the banner.
  // Opens the voice channel's conversation: its space, then the channel.
  const auto openLounge = [&](Person& p) {
    p.user->state->selectServerFrom(space, lounge);
    QVERIFY(waitUntil([&] { return p.user->state->serverId() == _space; }, 10'000));
    p.user->state->selectChannelFrom(_lounge);
  };
  openLounge(_alice);
  QVERIFY(waitUntil(
      [&] {
        return text(_alice, QStringLiteral("voiceBannerEmpty")) == "No one is here yet. Jump in!";
      },
      10'000));
  QCOMPARE(text(_alice, QStringLiteral("voiceBannerButton")), QStringLiteral("Join voice"));
  press(_alice.find(QStringLiteral("voiceBannerButton")));
  QVERIFY(waitUntil([&] { return _alice.find(QStringLiteral("callScreen")) != nullptr; }, 10'000));
  QCOMPARE(text(_alice, QStringLiteral("callTitle")), QStringLiteral("Lounge · Guild"));

  // bob sees her in the room and joins too; each gets the other's tile,
  // connected.
  openLounge(_bob);
  QVERIFY(waitUntil([&] { return text(_bob, QStringLiteral("voiceBannerCount")) == "1 in voice"; },
                    10'000));
  press(_bob.find(QStringLiteral("voiceBannerButton")));
  const auto connected = [](const Person& p, qint64 other) {
    const auto& call = p.calls().call();
    if (!call)
      return false;
    const auto it = call->peers.find(other);
    return it != call->peers.end() && it->second->connected &&
           p.find(QStringLiteral("callTile_") + QString::number(other)) != nullptr;
  };
  QVERIFY(
      tickUntil([&] { return connected(_alice, _bob.id) && connected(_bob, _alice.id); }, 30'000));
  QCOMPARE(_bob.find(QStringLiteral("callHangUp"))->property("label").toString(),
           QStringLiteral("Leave"));
  shoot(_bob, QStringLiteral("room_screen"));

  // Back in the chats the banner reads the room; leaving from it hangs up
  // and the button offers to join again.
  press(_bob.find(QStringLiteral("callBackToChats")));
  QVERIFY(waitUntil([&] { return text(_bob, QStringLiteral("voiceBannerCount")) == "2 in voice"; },
                    10'000));
  shoot(_bob, QStringLiteral("room_banner"));
  QCOMPARE(text(_bob, QStringLiteral("voiceBannerButton")), QStringLiteral("Leave"));
  press(_bob.find(QStringLiteral("voiceBannerButton")));
  QVERIFY(waitUntil([&] { return !bob.inCall(); }, 10'000));
  QVERIFY(waitUntil(
      [&] {
        return text(_bob, QStringLiteral("voiceBannerButton")) == QStringLiteral("Join voice");
      },
      10'000));
  QVERIFY(tickUntil([&] { return alice.call() && alice.call()->peers.empty(); }, 10'000));
  // Leaving oneself gives no reason to show.
  QVERIFY(!bob.endReason());
  get(alice.hangUp(), 30'000);
  QVERIFY(waitUntil([&] { return !alice.inCall(); }, 10'000));
}

QTEST_MAIN(CallScreensTest)
#include "call_screens_test.moc"
