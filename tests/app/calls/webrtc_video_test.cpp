// Video on the WebRTC media engine: two stacks in one process over
// 127.0.0.1, the sending one on the synthetic camera (a moving 640×360
// pattern), screens captured from a private X server (Xvfb) started by the
// test. What is checked: frames reach the other side once the camera goes
// on, switching the sender from the camera to the screen changes what
// arrives without a new offer, taking the video off stops the frames, the
// screen list carries thumbnails, and a missing camera or source fails
// with a clear reason.
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <memory>

#include "app/calls/webrtc/webrtc_media.hpp"
#include "tests/app/async_wait.hpp"
#include "tests/app/calls/peer_pair.hpp"
#include "tests/app/missing_tool.hpp"

using namespace vel::app;
using vel::app::test::failureOf;
using vel::app::test::get;
using vel::app::test::openPeer;
using vel::app::test::waitUntil;

namespace {

const MediaJson kMicrophone = {{"audio", true}, {"video", false}};
// What the call logic asks for when the camera goes on.
const MediaJson kCamera = {
    {"audio", false},
    {"video", {{"facingMode", "user"}, {"width", 1280}, {"height", 720}, {"frameRate", 24}}}};

MediaJson screenRequest(const QString& sourceId) {
  return {
      {"audio", false},
      {"video",
       {{"deviceId", {{"exact", sourceId.toStdString()}}}, {"mandatory", {{"frameRate", 15.0}}}}}};
}

WebRtcOptions options(double toneHz, WebRtcOptions::VideoDevice video) {
  WebRtcOptions o;
  o.loopbackOnly = true;
  o.toneHz = toneHz;
  o.videoDevice = video;
  return o;
}

// Skips a test when Xvfb is not installed (reported to CTest as skipped);
// a Xvfb that is installed but does not start fails the test.
#define REQUIRE_XVFB()                                                    \
  do {                                                                    \
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) \
      VEL_SKIP_MISSING_TOOL(                                              \
          "the screen cases need Xvfb, which is missing "                 \
          "(tools/install-deps.sh installs it)");                         \
  } while (false)

// A private X server of 800×600 for the life of the object. Xvfb picks a
// free display itself and writes its number once it accepts clients.
class PrivateX {
 public:
  PrivateX() {
    _process.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
    if (!_process.waitForStarted(5'000))
      return;
    QByteArray out;
    QDeadlineTimer deadline(10'000);
    while (!out.contains('\n') && !deadline.hasExpired() && _process.state() == QProcess::Running) {
      _process.waitForReadyRead(200);
      out += _process.readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (ok)
      display = QStringLiteral(":%1").arg(number);
  }
  ~PrivateX() { vel::app::test::endProcess(_process, 5'000); }
  PrivateX(const PrivateX&) = delete;
  PrivateX& operator=(const PrivateX&) = delete;

  QString display;  // empty when it did not start

 private:
  QProcess _process;
};

// One side of a call.
struct Side {
  Side(double toneHz, WebRtcOptions::VideoDevice video) : stack(options(toneHz, video)) {}
  WebRtcMediaStack stack;
  PeerPtr pc;
  StreamPtr mic;
  PeerState state = PeerState::fresh;
  TrackPtr remoteVideo;
};

// `a` offers with its microphone and a video transceiver without a track
// (as the call logic does before the camera is on); `b` answers.
SenderPtr connectPair(Side& a, Side& b, int& offers) {
  for (Side* s : {&a, &b}) {
    Side& self = *s;
    Side& other = s == &a ? b : a;
    openPeer(self, other, [&self](const TrackEvent& e) {
      if (e.track->kind() == TrackKind::video)
        self.remoteVideo = e.track;
    });
    self.mic = get(self.stack.getUserMedia(kMicrophone));
  }
  a.pc->addTrack(a.mic->tracks().value(0), {a.mic});
  SenderPtr video =
      a.pc->addTransceiver(TrackKind::video, Direction::sendRecv, {a.mic->id()})->sender();
  const SessionDescription offer = get(a.pc->createOffer());
  ++offers;
  get(a.pc->setLocalDescription(offer));
  get(b.pc->setRemoteDescription(offer));
  b.pc->addTrack(b.mic->tracks().value(0), {b.mic});
  const SessionDescription answer = get(b.pc->createAnswer());
  get(b.pc->setLocalDescription(answer));
  get(a.pc->setRemoteDescription(answer));
  return video;
}

// Width over height of the last frame, 0 before any.
double aspect(const VideoWatch& watch) {
  const QSize s = watch.lastSize();
  return s.height() > 0 ? double(s.width()) / s.height() : 0;
}

// Waits until `n` more frames than now arrived whose aspect is near
// `wanted` (the engine may scale frames down, never reshape them).
bool framesAt(const VideoWatch& watch, double wanted, int n, int ms) {
  int start = -1;
  return waitUntil(
      [&] {
        if (std::abs(aspect(watch) - wanted) > 0.05) {
          start = -1;
          return false;
        }
        if (start < 0)
          start = watch.frames();
        return watch.frames() - start >= n;
      },
      ms);
}

}  // namespace

class WebRtcVideoTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    // The X11 capturer is used only off Wayland.
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
  }

  void cameraThenScreenThenOff() {
    REQUIRE_XVFB();
    PrivateX x;
    QVERIFY2(!x.display.isEmpty(), "Xvfb did not start");
    qputenv("DISPLAY", x.display.toUtf8());

    Side a(440, WebRtcOptions::VideoDevice::synthetic);
    Side b(660, WebRtcOptions::VideoDevice::synthetic);
    int offers = 0;
    const SenderPtr sender = connectPair(a, b, offers);
    QVERIFY(waitUntil(
        [&] { return a.state == PeerState::connected && b.state == PeerState::connected; },
        15'000));
    QVERIFY(b.remoteVideo);
    const std::shared_ptr<VideoWatch> watch = b.stack.watchVideo(b.remoteVideo);
    QVERIFY(watch);
    QCOMPARE(b.stack.watchVideo(b.mic->tracks().value(0)), nullptr);

    // The camera goes on: its 16:9 frames arrive.
    const StreamPtr camera = get(a.stack.getUserMedia(kCamera));
    QCOMPARE(camera->tracks().size(), 1);
    QCOMPARE(camera->tracks().value(0)->kind(), TrackKind::video);
    get(sender->replaceTrack(camera->tracks().value(0)));
    QVERIFY2(framesAt(*watch, 640.0 / 360.0, 10, 15'000),
             qPrintable(QStringLiteral("%1 frames, last %2×%3")
                            .arg(watch->frames())
                            .arg(watch->lastSize().width())
                            .arg(watch->lastSize().height())));

    // The same sender switches to the 4:3 screen; no new offer is made.
    const QList<ScreenSource> sources = get(a.stack.screenSources(QSize(320, 180)));
    QVERIFY(!sources.isEmpty());
    const StreamPtr screen = get(a.stack.getDisplayMedia(screenRequest(sources.first().id)));
    get(sender->replaceTrack(screen->tracks().value(0)));
    camera->tracks().value(0)->stop();
    QVERIFY2(framesAt(*watch, 800.0 / 600.0, 5, 15'000),
             qPrintable(QStringLiteral("%1 frames, last %2×%3")
                            .arg(watch->frames())
                            .arg(watch->lastSize().width())
                            .arg(watch->lastSize().height())));
    QCOMPARE(offers, 1);
    QCOMPARE(a.state, PeerState::connected);

    // Video off: nothing on the sender, the share stopped; the frames stop
    // (a count that stays put over a second, within a bounded wait).
    get(sender->replaceTrack(nullptr));
    screen->tracks().value(0)->stop();
    int last = watch->frames();
    QElapsedTimer still;
    still.start();
    QVERIFY(waitUntil(
        [&] {
          if (watch->frames() != last) {
            last = watch->frames();
            still.restart();
          }
          return still.elapsed() >= 1'000;
        },
        10'000));
    QCOMPARE(offers, 1);
  }

  void screenListHasThumbnails() {
    REQUIRE_XVFB();
    PrivateX x;
    QVERIFY2(!x.display.isEmpty(), "Xvfb did not start");
    qputenv("DISPLAY", x.display.toUtf8());
    WebRtcMediaStack stack(options(440, WebRtcOptions::VideoDevice::camera));

    const QList<ScreenSource> sources = get(stack.screenSources(QSize(320, 180)));
    QVERIFY(!sources.isEmpty());
    const ScreenSource& first = sources.first();
    QVERIFY(first.id.startsWith(QLatin1String("screen:")));
    QVERIFY(!first.name.isEmpty());
    // 800×600 kept at 4:3 inside 320×180.
    QCOMPARE(first.thumbnail.size(), QSize(240, 180));
  }

  void missingDevicesFailClearly() {
    qputenv("DISPLAY", ":65000");  // no such server
    WebRtcMediaStack stack(options(440, WebRtcOptions::VideoDevice::camera));
    bool hasCamera = false;
    for (const MediaDevice& d : get(stack.enumerateDevices()))
      hasCamera = hasCamera || d.kind == QLatin1String("videoinput");
    if (!hasCamera) {
      QCOMPARE(failureOf<MediaError>(stack.getUserMedia(kCamera)), WebRtcMediaStack::kNoCameraText);
      QCOMPARE(failureOf<MediaError>(stack.getUserMedia({{"audio", true}, {"video", true}})),
               WebRtcMediaStack::kNoCameraText);
    }
    struct Case {
      MediaJson constraints;
      const char* failure;
    };
    const Case cases[] = {
        {{{"video", true}}, "No screen or window was chosen"},
        {screenRequest(QStringLiteral("tab:1")), "Unknown screen or window: tab:1"},
        {screenRequest(QStringLiteral("screen:0")), "There is no desktop to share"},
    };
    for (const Case& c : cases)
      QCOMPARE(failureOf<MediaError>(stack.getDisplayMedia(c.constraints)),
               QString::fromUtf8(c.failure));
    QCOMPARE(failureOf<MediaError>(stack.screenSources(QSize(320, 180))),
             QStringLiteral("There is no desktop to share"));

    // The synthetic camera is listed and refuses another device id.
    WebRtcMediaStack synthetic(options(440, WebRtcOptions::VideoDevice::synthetic));
    bool listed = false;
    for (const MediaDevice& d : get(synthetic.enumerateDevices()))
      listed = listed || d.kind == QLatin1String("videoinput");
    QVERIFY(listed);
    QCOMPARE(failureOf<MediaError>(
                 synthetic.getUserMedia({{"video", {{"deviceId", {{"exact", "another"}}}}}})),
             QStringLiteral("The chosen camera was not found"));
  }
};

VEL_QTEST_MAIN(WebRtcVideoTest, QCoreApplication)
#include "webrtc_video_test.moc"
