// The WebRTC engine against an independent implementation: aiortc, run as a
// peer process (aiortc_peer.py beside this file) that sends a tone of its own
// and reports the level it receives, driven over its stdin and stdout with
// one JSON object per line. Both sides use 127.0.0.1 only. A call offered by
// either side carries audio both ways: the engine's statistics hear aiortc's
// tone above the speaking threshold, and aiortc hears the engine's. Reported
// as skipped when Debian's python3-aiortc is not installed.
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <deque>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/calls/devices.hpp"
#include "app/calls/webrtc/webrtc_media.hpp"
#include "tests/app/async_wait.hpp"
#include "tests/app/missing_tool.hpp"

using namespace vel::app;
using vel::app::test::get;
using vel::app::test::waitUntil;
using Json = nlohmann::json;

namespace {

// Debian's interpreter, which has the package (a `python3` on PATH may not).
const QString kPython = QStringLiteral("/usr/bin/python3");

const MediaJson kConfiguration = {{"iceServers", MediaJson::array()},
                                  {"sdpSemantics", "unified-plan"}};
const MediaJson kMicrophone = {
    {"audio", {{"echoCancellation", true}, {"noiseSuppression", true}, {"autoGainControl", true}}},
    {"video", false}};

QString text(const Json& value) {
  return QString::fromStdString(value.get<std::string>());
}

// The aiortc peer process and what it said.
class AiortcPeer {
 public:
  AiortcPeer() {
    QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] { _read(); });
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  }
  ~AiortcPeer() {
    if (_process.state() != QProcess::NotRunning) {
      send({{"type", "bye"}});
      if (!_process.waitForFinished(5'000)) {
        _process.kill();
        _process.waitForFinished(5'000);
      }
    }
  }
  AiortcPeer(const AiortcPeer&) = delete;
  AiortcPeer& operator=(const AiortcPeer&) = delete;

  bool start() {
    _process.start(kPython, {QStringLiteral(VEL_AIORTC_PEER), QStringLiteral("--tone"),
                             QStringLiteral("550")});
    return _process.waitForStarted(10'000) && next("ready", 20'000).has_value();
  }

  void send(const Json& message) {
    _process.write(QByteArray::fromStdString(message.dump()) + '\n');
  }

  // The next message of `type`, waiting at most `ms`.
  std::optional<Json> next(const std::string& type, int ms) {
    std::optional<Json> found;
    waitUntil(
        [&] {
          for (auto it = _messages.begin(); it != _messages.end(); ++it) {
            if ((*it)["type"] == type) {
              found = *it;
              _messages.erase(it);
              return true;
            }
          }
          return _process.state() == QProcess::NotRunning;
        },
        ms);
    return found;
  }

  // Waits at most `ms` for a reported level above `threshold`.
  bool hears(double threshold, int ms) {
    return waitUntil([&] { return maxLevel > threshold; }, ms);
  }

  QStringList errors;
  QString state;
  double maxLevel = 0;

 private:
  void _read() {
    while (_process.canReadLine()) {
      const QByteArray line = _process.readLine().trimmed();
      Json message = Json::parse(line.toStdString(), nullptr, false);
      if (!message.is_object())
        continue;
      const std::string type = message.value("type", "");
      if (type == "level")
        maxLevel = std::max(maxLevel, message.value("value", 0.0));
      else if (type == "state")
        state = text(message["value"]);
      else if (type == "error")
        errors << text(message["text"]);
      else
        _messages.push_back(std::move(message));
    }
  }

  QProcess _process;
  std::deque<Json> _messages;
};

bool aiortcInstalled() {
  QProcess probe;
  probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import aiortc")});
  return probe.waitForFinished(30'000) && probe.exitStatus() == QProcess::NormalExit &&
         probe.exitCode() == 0;
}

// The address of every candidate line of `sdp`.
QStringList candidateAddresses(const QString& sdp) {
  static const QRegularExpression line(QStringLiteral("^a=candidate:\\S+ \\d+ \\S+ \\d+ (\\S+) "),
                                       QRegularExpression::MultilineOption);
  QStringList out;
  for (auto it = line.globalMatch(sdp); it.hasNext();)
    out << it.next().captured(1);
  return out;
}

}  // namespace

class WebRtcInteropTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    if (!aiortcInstalled())
      VEL_SKIP_MISSING_TOOL(
          "Debian's python3-aiortc is not installed (tools/install-deps.sh installs it)");
  }

  void aCallOfferedByEitherSideCarriesAudioBothWays_data() {
    QTest::addColumn<bool>("engineOffers");
    QTest::newRow("the engine offers") << true;
    QTest::newRow("aiortc offers") << false;
  }

  void aCallOfferedByEitherSideCarriesAudioBothWays() {
    QFETCH(bool, engineOffers);
    AiortcPeer peer;
    QVERIFY2(peer.start(), "the aiortc peer did not start");

    WebRtcOptions options;
    options.loopbackOnly = true;
    options.toneHz = 440;
    WebRtcMediaStack stack(options);
    PeerPtr pc = stack.createPeerConnection(kConfiguration);
    PeerState state = PeerState::fresh;
    pc->onConnectionState([&](PeerState s) { state = s; });
    pc->onIceCandidate([&](const IceCandidate& c) {
      Json message = {{"type", "candidate"}, {"candidate", c.candidate.toStdString()}};
      if (c.sdpMid)
        message["sdpMid"] = c.sdpMid->toStdString();
      if (c.sdpMLineIndex)
        message["sdpMLineIndex"] = *c.sdpMLineIndex;
      peer.send(message);
    });
    const StreamPtr mic = get(stack.getUserMedia(kMicrophone));

    QString remoteSdp;
    if (engineOffers) {
      // As the call logic offers: the voice, and a video transceiver that
      // a camera may use later.
      pc->addTrack(mic->tracks().value(0), {mic});
      pc->addTransceiver(TrackKind::video, Direction::sendRecv, {mic->id()});
      const SessionDescription offer = get(pc->createOffer());
      get(pc->setLocalDescription(offer));
      peer.send({{"type", "offer"}, {"sdp", offer.sdp.toStdString()}});
      const auto answer = peer.next("answer", 20'000);
      QVERIFY2(answer, qPrintable(peer.errors.join(u'\n')));
      remoteSdp = text((*answer)["sdp"]);
      get(pc->setRemoteDescription({QStringLiteral("answer"), remoteSdp}));
    } else {
      peer.send({{"type", "make-offer"}});
      const auto offer = peer.next("offer", 20'000);
      QVERIFY2(offer, qPrintable(peer.errors.join(u'\n')));
      remoteSdp = text((*offer)["sdp"]);
      get(pc->setRemoteDescription({QStringLiteral("offer"), remoteSdp}));
      pc->addTrack(mic->tracks().value(0), {mic});
      const SessionDescription answer = get(pc->createAnswer());
      get(pc->setLocalDescription(answer));
      peer.send({{"type", "answer"}, {"sdp", answer.sdp.toStdString()}});
    }
    // aiortc offered 127.0.0.1 only.
    const QStringList addresses = candidateAddresses(remoteSdp);
    QVERIFY(!addresses.isEmpty());
    for (const QString& address : addresses)
      QCOMPARE(address, QStringLiteral("127.0.0.1"));

    QVERIFY2(waitUntil([&] { return state == PeerState::connected; }, 20'000),
             qPrintable(QStringLiteral("engine %1, aiortc %2; %3")
                            .arg(int(state))
                            .arg(peer.state, peer.errors.join(u'\n'))));
    // The engine hears aiortc's tone, and aiortc the engine's.
    QVERIFY(waitUntil([&] { return isSpeaking(levelsOf(get(pc->getStats())).inbound); }, 15'000));
    QVERIFY2(peer.hears(kSpeakingLevel, 15'000),
             qPrintable(QStringLiteral("aiortc heard at most %1").arg(peer.maxLevel)));
    QVERIFY2(peer.errors.isEmpty(), qPrintable(peer.errors.join(u'\n')));
    pc->close();
  }
};

VEL_QTEST_MAIN(WebRtcInteropTest, QCoreApplication)
#include "webrtc_interop_test.moc"
