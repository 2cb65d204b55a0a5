// The state of the current call and of the voice rooms. This build tracks
// the voice rooms the server reports and keeps the call preferences; it has
// no media stack yet, so it places and joins no calls and ignores call
// signals.
#pragma once

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "app/bindings/exceptions.hpp"
#include "app/bindings/generated/ui_types.gen.hpp"

namespace vel::app {

class AppState;
class Settings;

// A call could not be started or joined.
class CallError : public VelException {
 public:
  using VelException::VelException;
  void raise() const override { throw *this; }
  [[nodiscard]] CallError* clone() const override { return new CallError(*this); }
};

struct ActiveCall {
  std::optional<qint64> peer;  // the other person of a direct call
  std::optional<qint64> room;  // the voice channel of a room call
  bool video = false;
};

class CallManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool inCall READ inCall NOTIFY changed)

 public:
  CallManager(AppState& state, Settings& settings, QObject* parent = nullptr);

  [[nodiscard]] const std::optional<ActiveCall>& call() const { return _call; }
  [[nodiscard]] bool inCall() const { return _call.has_value(); }
  // This device's call session id (random, fresh for every manager).
  [[nodiscard]] const QString& deviceSession() const { return _deviceSession; }

  // The voice rooms with members, by channel id.
  [[nodiscard]] const QHash<qint64, UiVoiceRoom>& rooms() const { return _rooms; }
  [[nodiscard]] std::optional<UiVoiceRoom> room(qint64 channel) const;

  // Stores the room (drops it when nobody is in it) and notifies.
  void onRoom(const UiVoiceRoom& room);
  // Call signals need the media stack; they are ignored.
  QFuture<void> onSignal(qint64 from, qint64 channel, const QString& body);
  // Ends the current call locally, if any.
  QFuture<void> hangUp();
  // Fail with CallError: there is no media stack in this build.
  QFuture<void> startCall(qint64 peer, bool video);
  QFuture<void> joinRoom(qint64 channel, bool video = false);

  // The call preferences.
  void setUserVolume(qint64 user, double volume);
  void setCallVolume(double volume);
  void chooseSpeaker(const QString& device);
  void chooseMic(const std::optional<QString>& device);

 Q_SIGNALS:
  void changed();
  // One room's members changed.
  void roomChanged(qint64 channel);

 private:
  AppState& _state;
  Settings& _settings;
  QString _deviceSession;
  std::optional<ActiveCall> _call;
  QHash<qint64, UiVoiceRoom> _rooms;
};

}  // namespace vel::app
