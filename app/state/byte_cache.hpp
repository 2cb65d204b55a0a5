// Bytes by id within a total size: reading an entry makes it the most
// recently used, and when the total goes over the limit the least recently
// used go first. The newest entry is always kept, even when it alone is
// over the limit.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <list>
#include <optional>

namespace vel::app {

class ByteCache {
 public:
  explicit ByteCache(qint64 limit) : _limit(limit) {}

  [[nodiscard]] bool contains(const QString& id) const { return _entries.contains(id); }

  // The bytes of `id`, now the most recently used; none when not kept.
  std::optional<QByteArray> get(const QString& id) {
    const auto it = _entries.find(id);
    if (it == _entries.end())
      return std::nullopt;
    _order.splice(_order.end(), _order, it->place);
    return it->bytes;
  }

  // Keeps `bytes` under `id` as the most recently used entry; an id that is
  // kept already keeps its bytes.
  void put(const QString& id, const QByteArray& bytes) {
    if (_entries.contains(id))
      return;
    _order.push_back(id);
    _entries.insert(id, Entry{bytes, std::prev(_order.end())});
    _bytes += bytes.size();
    while (_bytes > _limit && _order.size() > 1) {
      _bytes -= _entries.take(_order.front()).bytes.size();
      _order.pop_front();
    }
  }

  // The kept ids, least recently used first, and their total size.
  [[nodiscard]] QStringList ids() const { return QStringList(_order.begin(), _order.end()); }
  [[nodiscard]] qint64 bytes() const { return _bytes; }

 private:
  struct Entry {
    QByteArray bytes;
    std::list<QString>::iterator place;
  };

  qint64 _limit;
  qint64 _bytes = 0;
  std::list<QString> _order;  // least recently used first
  QHash<QString, Entry> _entries;
};

}  // namespace vel::app
