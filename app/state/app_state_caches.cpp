// AppState: the moments of the last day as display items, and the caches of
// media by id and of decrypted attachments.
#include <algorithm>

#include "app/state/app_state.hpp"

namespace vel::app {

QFuture<QList<content::Item>> AppState::momentItems(const UiMoments& entry) {
  return core()
      .history(entry.channel, std::nullopt, kHistoryPage)
      .then(uiContext(), guarded(this, [this](const QList<UiMessage>& page) {
              const qint64 since = _services.clock->nowMs() - kMomentsWindowMs;
              QList<UiMessage> recent;
              for (const UiMessage& m : page)
                if (m.sentAtMs > since)
                  recent << m;
              // The fold reads a conversation oldest first.
              std::stable_sort(recent.begin(), recent.end(),
                               [](const UiMessage& a, const UiMessage& b) { return a.id < b.id; });
              QList<content::Raw> raws;
              raws.reserve(recent.size());
              for (const UiMessage& m : recent)
                raws << content::Raw{m.id, m.from, m.sentAtMs, m.text};
              return content::fold(raws);
            }));
}

QFuture<std::optional<QByteArray>> AppState::media(const QString& id) {
  if (!id.startsWith(QLatin1String("media:")))
    return doneFuture(std::optional<QByteArray>());
  if (auto kept = _mediaCache.get(id))
    return doneFuture(std::move(kept));
  if (const auto it = _mediaLoads.constFind(id); it != _mediaLoads.constEnd())
    return (*it)->get();
  QFuture<std::optional<QByteArray>> download =
      core().media(id).then(uiContext(), guarded(this, [this, id](QFuture<QByteArray> finished) {
                              _mediaLoads.remove(id);
                              try {
                                const QByteArray bytes = finished.result();
                                _mediaCache.put(id, bytes);
                                return std::optional<QByteArray>(bytes);
                              } catch (...) {
                                return std::optional<QByteArray>();
                              }
                            }));
  auto shared = std::make_shared<SharedResult<std::optional<QByteArray>>>(std::move(download));
  // A download that has already ended has removed its entry.
  if (!shared->done())
    _mediaLoads.insert(id, shared);
  return shared->get();
}

std::optional<QByteArray> AppState::mediaNow(const QString& id) {
  return _mediaCache.get(id);
}

QFuture<QByteArray> AppState::fileBytes(const QString& id, const QString& key) {
  if (auto kept = _fileCache.get(id))
    return doneFuture(*std::move(kept));
  // Only callers with the same key share a download: one started with a
  // wrong key must not fail the others.
  const QString load = id + QChar(0x1f) + key;
  if (const auto it = _fileLoads.constFind(load); it != _fileLoads.constEnd())
    return (*it)->get();
  QFuture<QByteArray> download = core().downloadFile(id, key).then(
      uiContext(), guarded(this, [this, id, load](QFuture<QByteArray> finished) {
        _fileLoads.remove(load);
        const QByteArray bytes = finished.result();  // a failure goes on to every caller
        cacheFile(id, bytes);
        return bytes;
      }));
  auto shared = std::make_shared<SharedResult<QByteArray>>(std::move(download));
  if (!shared->done())
    _fileLoads.insert(load, shared);
  return shared->get();
}

void AppState::cacheFile(const QString& id, const QByteArray& bytes) {
  _fileCache.put(id, bytes);
}

}  // namespace vel::app
