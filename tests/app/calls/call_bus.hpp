// A stand-in for the core's transport of call signals and voice rooms:
// each signal goes, through the event loop and in the order sent, to every
// device of the addressed user; a voice join or leave updates the room and
// tells every device. Tests can hold deliveries and release them in an
// order of their choosing, drop kinds of signal, and read what was sent.
#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/calls/call_manager.hpp"
#include "app/calls/fake_media.hpp"
#include "app/services/settings.hpp"
#include "tests/app/manual_clock.hpp"

namespace vel::app::test {

// Loading gives a default Loaded and saving reports success while dropping the bytes, so what one
// device changes in its settings reaches neither the disk nor another device.
class NoPrefsFile final : public PrefsStorage {
 public:
  Loaded loadPrefsText() override { return {}; }
  bool savePrefsText(const QByteArray&) override { return true; }
  bool setPrefsAside() override { return true; }
};

// Records what it was asked to play.
class FakeRingPlayer final : public RingPlayer {
 public:
  // With fail set it throws before touching a field, so playing and plays still describe the last
  // ring that started.
  void play(const QString& path, bool loop, double volume) override {
    if (fail)
      throw RingtoneError(QStringLiteral("the speaker is gone"));
    playing = path;
    looping = loop;
    this->volume = volume;
    ++plays;
    // As a player that learns only afterwards, and on its own thread,
    // whether the sound server took the ring.
    if (outcome) {
      // The handler runs on a second thread, yet join makes play wait for it, so the result is in
      // before play returns. An empty laterFailure is passed on as no failure. The handler must
      // not wait for the thread that called play, or both would hang.
      std::thread([handler = outcome, failure = laterFailure] { handler(failure); }).join();
    }
  }
  void stop() override { playing.reset(); }
  void setOutcomeHandler(Outcome handler) override { outcome = std::move(handler); }
  Outcome outcome;
  std::optional<QString> laterFailure;
  std::optional<QString> playing;
  bool looping = false;
  double volume = 0;
  int plays = 0;
  bool fail = false;
};

// An unset room is kept apart from room 0 here, though deliver hands both on as 0.
struct SentSignal {
  qint64 from = 0;
  qint64 to = 0;
  std::optional<qint64> room;
  QString body;
  // Parses the body anew on each call and throws if it isn't valid JSON.
  [[nodiscard]] nlohmann::ordered_json json() const {
    return nlohmann::ordered_json::parse(body.toStdString());
  }
  // A body of {"t":"x"} gives "x", and an object without "t" gives an empty string.
  [[nodiscard]] QString kind() const { return QString::fromStdString(json().value("t", "")); }
};

class CallBus;

// Holds the bus by reference, so the bus must outlive it. The methods that call the bus are
// defined below CallBus, since they need its full type.
class BusHost final : public CallHost {
 public:
  BusHost(CallBus& bus, qint64 user) : _bus(bus), _user(user) {}
  [[nodiscard]] qint64 myId() const override { return _user; }
  QFuture<void> sendCallSignal(qint64 to, std::optional<qint64> room, const QString& body) override;
  QFuture<void> voiceJoin(qint64 channel, bool muted, bool video) override;
  QFuture<void> voiceLeave() override;
  QFuture<QList<UiIceServer>> iceServers() override {
    UiIceServer s;
    s.urls = {QStringLiteral("stun:127.0.0.1:3478")};
    return readyFuture(QList<UiIceServer>{s});
  }
  [[nodiscard]] QString handleOf(qint64 user) const override {
    return QStringLiteral("user%1").arg(user);
  }
  [[nodiscard]] bool isBlocked(qint64 user) const override { return blocked.contains(user); }
  // A channel the test hasn't put in groups has no name at all, which differs from an empty one.
  [[nodiscard]] std::optional<QString> groupNameOf(qint64 channel) const override {
    if (const auto it = groups.constFind(channel); it != groups.constEnd())
      return *it;
    return std::nullopt;
  }
  [[nodiscard]] bool foreground() const override { return inForeground; }
  void notify(const QString& title, const QString& body, const QString& target) override {
    notices.append({title, body, target});
  }

  QSet<qint64> blocked;
  QHash<qint64, QString> groups;
  bool inForeground = true;
  QList<QStringList> notices;
  // Counts voiceJoin calls, including repeats that leave the room unchanged and so are not
  // broadcast.
  int checkIns = 0;
  // While set, each send fails with this text and never reaches the bus, so it is missing from
  // sent too.
  std::optional<QString> failSends;

 private:
  CallBus& _bus;
  qint64 _user;
};

// Members are destroyed in reverse order, so calls goes first. Keep it last: the manager is given
// settings as a bare pointer.
struct Device {
  qint64 user = 0;
  std::shared_ptr<BusHost> host;
  std::unique_ptr<Settings> settings;
  std::shared_ptr<FakeMediaStack> media;
  // The engine the manager runs on: `media` unless the test gave another.
  std::shared_ptr<MediaStack> engine;
  std::shared_ptr<FakeRingPlayer> player;
  // The device's incoming-call card, registered with the manager from the
  // start, so that its rings are heard.
  std::unique_ptr<QObject> card;
  std::unique_ptr<CallManager> calls;
};

class CallBus {
 public:
  explicit CallBus(QString folder) : _folder(std::move(folder)) {}

  // The device's index names its folder and media: the second one added gets "d1" and "/app1",
  // while ring_cache is common to all. The returned reference stays valid after later adds,
  // because the vector holds pointers.
  Device& add(qint64 user, std::shared_ptr<MediaStack> engine = nullptr) {
    auto d = std::make_unique<Device>();
    d->user = user;
    d->host = std::make_shared<BusHost>(*this, user);
    d->settings = std::make_unique<Settings>(std::make_shared<NoPrefsFile>());
    d->settings->load();
    d->media =
        std::make_shared<FakeMediaStack>(network, QStringLiteral("d%1").arg(_devices.size()));
    d->player = std::make_shared<FakeRingPlayer>();
    CallServices services;
    services.host = d->host;
    services.settings = d->settings.get();
    d->engine = engine ? std::move(engine) : d->media;
    services.media = d->engine;
    services.ringPlayer = d->player;
    services.clock = clock;
    services.ringCacheFolder = _folder + QStringLiteral("/ring_cache");
    services.appFolder = _folder + QStringLiteral("/app%1").arg(_devices.size());
    d->calls = std::make_unique<CallManager>(std::move(services));
    d->card = std::make_unique<QObject>();
    d->calls->registerIncomingView(d->card.get());
    _devices.push_back(std::move(d));
    return *_devices.back();
  }

  // Runs the event loop until nothing is left to do.
  static void settle() {
    // One event may post another, hence repeated passes. The count is fixed, and a pass doesn't
    // wait for events still to come.
    for (int i = 0; i < 200; ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents);
  }

  // The signal is recorded before the drop check, so sent also holds dropped ones. dropKinds is
  // read now, not at release, so changing it later doesn't affect a signal already held.
  void send(qint64 from, qint64 to, std::optional<qint64> room, const QString& body) {
    const SentSignal s{from, to, room, body};
    sent.append(s);
    if (dropKinds.contains(s.kind()))
      return;
    // The signal goes along a second time as a label, so that release and heldCount can look at
    // it.
    deliverLater([this, s] { deliver(s); }, s);
  }

  // Recipients are picked when this runs, so a device added while the signal was held gets it too.
  void deliver(const SentSignal& s) {
    for (const auto& d : _devices) {
      if (d->user == s.to)
        (void)d->calls->onSignal(s.from, s.room.value_or(0), s.body);
    }
  }

  // Keeps one entry per user in a channel, shared by all that user's devices. If user 7 joins
  // unmuted, then muted, then muted again, the first call appends, the second updates in place,
  // and the third returns without a broadcast.
  void join(qint64 user, qint64 channel, bool muted, bool video) {
    QList<UiVoiceMember>& members = rooms[channel];
    const auto it = std::find_if(members.begin(), members.end(),
                                 [user](const UiVoiceMember& m) { return m.user == user; });
    if (it != members.end() && it->muted == muted && it->video == video)
      return;
    if (it != members.end()) {
      it->muted = muted;
      it->video = video;
    } else {
      members.append(UiVoiceMember{user, muted, video});
    }
    broadcast(channel);
  }

  // Removes the user from each room but announces only rooms that shrank. An emptied room stays in
  // the map and is announced with no members.
  void leave(qint64 user) {
    for (auto it = rooms.begin(); it != rooms.end(); ++it) {
      const auto before = it->size();
      it->removeIf([user](const UiVoiceMember& m) { return m.user == user; });
      if (it->size() != before)
        broadcast(it.key());
    }
  }

  // The member list is copied now, so two quick changes reach devices as two successive states,
  // even if delivered late.
  void broadcast(qint64 channel) {
    const UiVoiceRoom room{channel, rooms.value(channel)};
    deliverLater([this, room] {
      for (const auto& d : _devices)
        d->calls->onRoom(room);
    });
  }

  // Holding keeps deliveries back until `release`, which sends those that
  // `first` picks before the rest, each group in its order; `discard`
  // drops them.
  void hold() { _holding = true; }
  // With A, a room update and B held, and first picking B, the order is B, A, room update. first
  // may be asked twice about a signal and must answer alike, or the signal would be posted twice
  // or lost. Deliveries are only queued here, so the event loop must still run.
  void release(const std::function<bool(const SentSignal&)>& first = {}) {
    _holding = false;
    QList<Held> held = std::exchange(_held, {});
    if (first) {
      for (const Held& h : held) {
        if (h.signal && first(*h.signal))
          post(h.run);
      }
    }
    for (const Held& h : held) {
      if (!first || !h.signal || !first(*h.signal))
        post(h.run);
    }
  }
  // Also ends the hold. sent and rooms keep their contents, so devices may not know of a room
  // change already made.
  void discard() {
    _holding = false;
    _held.clear();
  }
  // Room updates carry no signal and are not counted.
  [[nodiscard]] int heldCount(const QString& kind) const {
    return static_cast<int>(std::count_if(_held.begin(), _held.end(), [&](const Held& h) {
      return h.signal && h.signal->kind() == kind;
    }));
  }

  // Includes signals that were dropped, held or discarded.
  [[nodiscard]] QList<SentSignal> sentOf(const QString& kind) const {
    QList<SentSignal> out;
    for (const SentSignal& s : sent) {
      if (s.kind() == kind)
        out.append(s);
    }
    return out;
  }

  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<FakeMediaNetwork> network = std::make_shared<FakeMediaNetwork>();
  QList<SentSignal> sent;
  QSet<QString> dropKinds;
  // Changes at once on join or leave, even while the news of it is held.
  QHash<qint64, QList<UiVoiceMember>> rooms;

 private:
  struct Held {
    std::optional<SentSignal> signal;
    std::function<void()> run;
  };
  // Holding is checked here, so what was posted before hold() still arrives.
  void deliverLater(std::function<void()> f, std::optional<SentSignal> signal = std::nullopt) {
    if (_holding)
      _held.append(Held{std::move(signal), std::move(f)});
    else
      post(std::move(f));
  }
  // A queued call runs after the sender has returned, even on the same thread, and keeps posting
  // order. It needs a QCoreApplication, and the bus must live until the call has run.
  static void post(std::function<void()> f) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
  }

  QString _folder;
  std::vector<std::unique_ptr<Device>> _devices;
  bool _holding = false;
  QList<Held> _held;
};

// The failure travels in the returned future, not as a throw from this call.
inline QFuture<void> BusHost::sendCallSignal(qint64 to, std::optional<qint64> room,
                                             const QString& body) {
  if (failSends)
    return QtFuture::makeExceptionalFuture(std::make_exception_ptr(CallError(*failSends)));
  _bus.send(_user, to, room, body);
  return QtFuture::makeReadyFuture();
}

inline QFuture<void> BusHost::voiceJoin(qint64 channel, bool muted, bool video) {
  ++checkIns;
  _bus.join(_user, channel, muted, video);
  return QtFuture::makeReadyFuture();
}

inline QFuture<void> BusHost::voiceLeave() {
  _bus.leave(_user);
  return QtFuture::makeReadyFuture();
}

}  // namespace vel::app::test
