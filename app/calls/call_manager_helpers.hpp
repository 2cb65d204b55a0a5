#pragma once

// Helpers shared by the files that define CallManager's members.

#include <QVariantMap>
#include <algorithm>
#include <utility>

#include "app/calls/call_manager.hpp"
#include "app/calls/devices.hpp"
#include "app/services/settings.hpp"
#include "app/state/future.hpp"
#include "app/state/records.hpp"

namespace vel::app::call_helpers {

inline constexpr int kKnownCallsKept = 64;
// What a peer may send: a description of at most 64 KiB with no more than
// the one audio and one video line this program makes, and a bounded queue
// of candidates that came before the remote description.
inline constexpr qsizetype kMaxSdpBytes = 64 * 1024;
inline constexpr qsizetype kMaxPendingIce = 64;
[[nodiscard]] bool sdpAcceptable(const QString& sdp);

inline const QString kAudioInput = QStringLiteral("audioinput");
inline const QString kAudioOutput = QStringLiteral("audiooutput");

// Runs `f` on the UI thread once `future` is done, with `owner` alive.
template <class T, class F>
auto after(QObject* owner, QFuture<T> future, F f) {
  return future.then(uiContext(), guarded(owner, std::move(f)));
}

// The future's failure is swallowed.
inline void ignoreFailure(QObject* owner, QFuture<void> future) {
  (void)future.onFailed(uiContext(), guarded(owner, [] {}));
}

inline CallSignal kind(const QString& t) {
  CallSignal s;
  s.t = t;
  return s;
}

inline bool isMediaKind(const QString& t) {
  namespace k = signal_kind;
  return t == k::offer || t == k::answer || t == k::ice || t == k::state;
}

inline QVariant optionalText(const std::optional<QString>& text) {
  return text ? QVariant(*text) : QVariant();
}

inline std::optional<QString> textFrom(const QVariant& value) {
  if (!value.isValid() || value.isNull())
    return std::nullopt;
  const QString text = value.toString();
  if (text.isEmpty())
    return std::nullopt;
  return text;
}

inline void stopAll(const StreamPtr& stream) {
  if (!stream)
    return;
  for (const TrackPtr& t : stream->tracks())
    t->stop();
}

// The stream's first track of `kind`, or nullptr (also for no stream).
inline TrackPtr firstTrack(const StreamPtr& stream, TrackKind kind) {
  if (!stream)
    return nullptr;
  for (const TrackPtr& t : stream->tracks()) {
    if (t->kind() == kind)
      return t;
  }
  return nullptr;
}

}  // namespace vel::app::call_helpers
