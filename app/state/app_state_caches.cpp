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
  if (const auto it = _mediaCache.constFind(id); it != _mediaCache.constEnd())
    return doneFuture(std::optional<QByteArray>(*it));
  if (const auto it = _mediaLoads.constFind(id); it != _mediaLoads.constEnd())
    return (*it)->get();
  QFuture<std::optional<QByteArray>> download =
      core().media(id).then(uiContext(), guarded(this, [this, id](QFuture<QByteArray> finished) {
                              _mediaLoads.remove(id);
                              try {
                                const QByteArray bytes = finished.result();
                                _mediaCache.insert(id, bytes);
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

std::optional<QByteArray> AppState::mediaNow(const QString& id) const {
  const auto it = _mediaCache.constFind(id);
  if (it == _mediaCache.constEnd())
    return std::nullopt;
  return *it;
}

QFuture<QByteArray> AppState::fileBytes(const QString& id, const QString& key) {
  if (const auto it = _fileCache.constFind(id); it != _fileCache.constEnd())
    return doneFuture(*it);
  if (const auto it = _fileLoads.constFind(id); it != _fileLoads.constEnd())
    return (*it)->get();
  QFuture<QByteArray> download = core().downloadFile(id, key).then(
      uiContext(), guarded(this, [this, id](QFuture<QByteArray> finished) {
        _fileLoads.remove(id);
        const QByteArray bytes = finished.result();  // a failure goes on to every caller
        cacheFile(id, bytes);
        return bytes;
      }));
  auto shared = std::make_shared<SharedResult<QByteArray>>(std::move(download));
  if (!shared->done())
    _fileLoads.insert(id, shared);
  return shared->get();
}

void AppState::cacheFile(const QString& id, const QByteArray& bytes) {
  if (_fileCache.contains(id))
    return;
  _fileCache.insert(id, bytes);
  _fileCacheOrder << id;
  _fileCacheBytes += bytes.size();
  while (_fileCacheBytes > kFileCacheLimit && _fileCacheOrder.size() > 1) {
    const QString oldest = _fileCacheOrder.takeFirst();
    _fileCacheBytes -= _fileCache.take(oldest).size();
  }
}

}  // namespace vel::app
