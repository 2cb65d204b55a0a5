// AppState: the flags about this device's keys and their backup, muting,
// the push relay registration of the muted lists, and the offer and install
// of a newer build.
#include <QDebug>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include "app/services/connect.hpp"
#include "app/services/push.hpp"
#include "app/services/settings.hpp"
#include "app/services/updater.hpp"
#include "app/state/app_state.hpp"

namespace vel::app {

// ------------------------------------------------------------------ keys

QFuture<void> AppState::checkKeys() {
  if (_serverTooOld)
    return doneFuture();
  return core()
      .keysCurrent()
      .then(uiContext(), guarded(this,
                                 [this](bool current) {
                                   _keysPresent = current;
                                   return core().hasBackup().then(
                                       uiContext(),
                                       guarded(this, [this](bool backup) { _hasBackup = backup; }));
                                 }))
      .unwrap()
      .onFailed(uiContext(), guarded(this, [] {}))
      .then(uiContext(), guarded(this, [this] { _notify(); }));
}

// This device holds the account's keys again: save, tell, and read the
// direct messages they open.
QFuture<void> AppState::_keysArrived() {
  _keysPresent = true;
  return persist()
      .then(uiContext(), guarded(this,
                                 [this] {
                                   _notify();
                                   return syncDms();
                                 }))
      .unwrap();
}

QFuture<void> AppState::resetKeys() {
  return core()
      .resetKeys()
      .then(uiContext(), guarded(this,
                                 [this] {
                                   _hasBackup = false;
                                   return _keysArrived();
                                 }))
      .unwrap();
}

QFuture<QString> AppState::createBackup() {
  return core().createBackup().then(uiContext(), guarded(this, [this](const QString& code) {
                                      _hasBackup = true;
                                      _notify();
                                      return code;
                                    }));
}

QFuture<void> AppState::deleteBackup() {
  return core().deleteBackup().then(uiContext(), guarded(this, [this] {
                                      _hasBackup = false;
                                      _notify();
                                    }));
}

QFuture<void> AppState::restoreKeys(const QString& code) {
  return core()
      .restoreKeys(code)
      .then(uiContext(), guarded(this, [this] { return _keysArrived(); }))
      .unwrap()
      .then(uiContext(), guarded(this, [this] { return _catchUp(); }))
      .unwrap();
}

PendingCall* AppState::resetKeysFrom() {
  return PendingCall::track(resetKeys(), this);
}

PendingCall* AppState::createBackupFrom() {
  return PendingCall::track(createBackup(), this,
                            [](const QString& code) { return QVariant(code); });
}

PendingCall* AppState::deleteBackupFrom() {
  return PendingCall::track(deleteBackup(), this);
}

PendingCall* AppState::restoreKeysFrom(const QString& code) {
  return PendingCall::track(restoreKeys(code), this);
}

// ---------------------------------------------------------------- muting

QFuture<void> AppState::setMuted(const QString& key, bool on) {
  if (on) {
    if (!_muted.contains(key)) {
      _muted.insert(key);
      _mutedOrder << key;
    }
    bool ok = false;
    const qint64 id = key.mid(1).toLongLong(&ok);
    if (ok && key.startsWith(QLatin1Char('c'))) {
      _setUnread(id, std::nullopt);
    } else if (ok && key.startsWith(QLatin1Char('s'))) {
      if (const auto s = serverById(id))
        for (const UiChannel& c : s->channels)
          _setUnread(c.id, std::nullopt);
    }
  } else {
    _muted.remove(key);
    _mutedOrder.removeAll(key);
  }
  _notify();
  Json list = Json::array();
  for (const QString& k : _mutedOrder)
    list.push_back(k.toStdString());
  _settings.set(pref::muted, std::move(list));
  return _refreshPush();
}

QList<qint64> AppState::mutedIds(const QString& prefix) const {
  QList<qint64> out;
  for (const QString& key : _mutedOrder) {
    if (!key.startsWith(prefix))
      continue;
    bool ok = false;
    const qint64 id = key.mid(prefix.size()).toLongLong(&ok);
    if (ok)
      out << id;
  }
  return out;
}

PendingCall* AppState::setMutedFrom(const QString& key, bool on) {
  return PendingCall::track(setMuted(key, on), this);
}

// ------------------------------------------------------------------ push

std::shared_ptr<PushStore> AppState::_pushStore() {
  if (_services.pushStore)
    return _services.pushStore;
  if (!_ownPushStore)
    _ownPushStore = std::make_shared<FilePushStore>();
  return _ownPushStore;
}

QFuture<void> AppState::_refreshPush() {
  if (!pushOn() || _signedOut)
    return doneFuture();
  return _registerPush().onFailed(
      uiContext(), guarded(this, [](const std::exception& e) {
        qWarning().noquote() << "registering the muted lists for push failed:" << e.what();
      }));
}

QFuture<void> AppState::_registerPush() {
  return pushIdentity(_pushStore())
      .then(uiContext(), guarded(this,
                                 [this](const PushIdentity& identity) {
                                   return core().registerPushTopic(identity.endpoint, identity.key,
                                                                   mutedIds(QStringLiteral("c")),
                                                                   mutedIds(QStringLiteral("s")));
                                 }))
      .unwrap();
}

QFuture<void> AppState::disablePush() {
  if (_signedOut)
    return doneFuture();
  return pushIdentity(_pushStore())
      .then(uiContext(), guarded(this,
                                 [this](const PushIdentity& identity) {
                                   return core().unregisterPush(identity.endpoint);
                                 }))
      .unwrap()
      .onFailed(uiContext(), guarded(this,
                                     [](const std::exception& e) {
                                       qWarning().noquote()
                                           << "unregistering push failed:" << e.what();
                                     }))
      .then(uiContext(), guarded(this, [this] {
              _settings.set(pref::push, false);
              _notify();
            }));
}

PendingCall* AppState::disablePushFrom() {
  return PendingCall::track(disablePush(), this);
}

// --------------------------------------------------------------- updates

QFuture<void> AppState::checkForUpdate() {
  return fetchUpdate(*_net, _address)
      .then(uiContext(), guarded(this,
                                 [this](const std::optional<UpdateOffer>& offer) {
                                   if (!offer || !offer->url || !isNewer(offer->version))
                                     return;
                                   _update = offer;
                                   Q_EMIT updateChanged();
                                   _notify();
                                 }))
      .onFailed(uiContext(), guarded(this, [] {}));
}

Updater& AppState::_updater() {
  if (_services.updater != nullptr)
    return *_services.updater;
  if (!_ownUpdater) {
    Updater::Options options;
    // Saved again right before the program is replaced, for what changed
    // during the download.
    options.persist = [self = QPointer<AppState>(this)] {
      return self ? self->persist() : doneFuture();
    };
    _ownUpdater = std::make_unique<Updater>(std::move(options));
  }
  return *_ownUpdater;
}

void AppState::_setUpdateProgress(std::optional<double> progress) {
  _updateProgress = progress;
  Q_EMIT updateChanged();
  _notify();
}

QFuture<void> AppState::installUpdate() {
  if (!_update || !_update->url || _updateProgress)
    return doneFuture();
  const QUrl url(*_update->url);
  const QString version = _update->version;
  _setUpdateProgress(0.0);
  return persist()
      .then(uiContext(), guarded(this,
                                 [this, url, version] {
                                   const QPointer<AppState> self(this);
                                   return _updater().installUpdate(
                                       url, version, [self](double fraction) {
                                         if (self)
                                           self->_setUpdateProgress(fraction);
                                       });
                                 }))
      .unwrap()
      .then(uiContext(), guarded(this, [this](QFuture<void> installed) {
              _setUpdateProgress(std::nullopt);
              installed.waitForFinished();  // passes a failure on
            }));
}

PendingCall* AppState::installUpdateFrom() {
  return PendingCall::track(installUpdate(), this);
}

QVariant AppState::updateValue() const {
  if (!_update)
    return QVariant::fromValue(nullptr);
  QVariantMap map;
  map.insert(QStringLiteral("notes"), _update->notes);
  map.insert(QStringLiteral("url"),
             _update->url ? QVariant(*_update->url) : QVariant::fromValue(nullptr));
  map.insert(QStringLiteral("version"), _update->version);
  return map;
}

QVariant AppState::updateProgressValue() const {
  return _updateProgress ? QVariant(*_updateProgress) : QVariant::fromValue(nullptr);
}

}  // namespace vel::app
