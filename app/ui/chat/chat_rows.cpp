#include "app/ui/chat/chat_rows.hpp"

#include <QHash>
#include <QSet>

namespace vel::app {

ChatRows::ChatRows(QObject* parent) : RowModel(parent) {}

int ChatRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(_entries.size());
}

QVariantMap ChatRows::rowMap(int index) const {
  QVariantMap& made = _made[index];
  if (made.isEmpty() && _builder)
    made = _builder(_entries[index]);
  return made;
}

QString ChatRows::keyAt(int index) const {
  return _entries[index].key;
}

const QList<QVariantMap>& ChatRows::rows() const {
  for (int i = 0; i < static_cast<int>(_entries.size()); ++i)
    (void)rowMap(i);
  return _made;
}

void ChatRows::append(const QList<Entry>& entries) {
  if (entries.isEmpty())
    return;
  const int at = rowCount();
  beginInsertRows({}, at, at + static_cast<int>(entries.size()) - 1);
  _entries.append(entries);
  _made.resize(_entries.size());
  endInsertRows();
  Q_EMIT countChanged();
}

void ChatRows::_remake(int index) {
  if (_made[index].isEmpty() || !_builder)
    return;
  QVariantMap next = _builder(_entries[index]);
  if (next == _made[index])
    return;
  _made[index] = std::move(next);
  Q_EMIT dataChanged(this->index(index), this->index(index));
}

void ChatRows::refresh(const std::function<bool(const Entry&)>& dirty) {
  for (int i = 0; i < static_cast<int>(_entries.size()); ++i) {
    if (!_made[i].isEmpty() && dirty(_entries[i]))
      _remake(i);
  }
}

void ChatRows::update(const QList<Entry>& next, const Dirty& dirty) {
  const int before = rowCount();
  QList<Entry> target;
  target.reserve(next.size());
  QHash<QString, int> wanted;  // key -> index in target
  wanted.reserve(next.size());
  for (const Entry& e : next) {
    if (!wanted.contains(e.key)) {
      wanted.insert(e.key, static_cast<int>(target.size()));
      target.append(e);
    }
  }
  // Rows whose key is gone, a run of neighbours at a time.
  for (int i = static_cast<int>(_entries.size()) - 1; i >= 0;) {
    if (wanted.contains(_entries[i].key)) {
      --i;
      continue;
    }
    int first = i;
    while (first > 0 && !wanted.contains(_entries[first - 1].key))
      --first;
    beginRemoveRows({}, first, i);
    _entries.remove(first, i - first + 1);
    _made.remove(first, i - first + 1);
    endRemoveRows();
    i = first - 1;
  }
  // Every kept row takes its new entry before anything moves, so that a row
  // read while rows go in is made from where its item stands now; the rows
  // to make again are marked and made once all stand in place.
  QList<char> remake(_entries.size(), 0);
  for (int i = 0; i < static_cast<int>(_entries.size()); ++i) {
    const Entry& after = target[wanted.value(_entries[i].key)];
    remake[i] = !_made[i].isEmpty() && dirty(_entries[i], after);
    _entries[i] = after;
  }
  // Where each kept key stands now, to find it without a scan.
  QHash<QString, int> at;
  at.reserve(_entries.size());
  for (int i = 0; i < static_cast<int>(_entries.size()); ++i)
    at.insert(_entries[i].key, i);
  for (int i = 0; i < static_cast<int>(target.size()); ++i) {
    const auto found = at.constFind(target[i].key);
    if (found == at.constEnd()) {
      // A run of new rows goes in at once.
      int last = i;
      while (last + 1 < target.size() && !at.contains(target[last + 1].key))
        ++last;
      beginInsertRows({}, i, last);
      for (int k = i; k <= last; ++k) {
        _entries.insert(k, target[k]);
        _made.insert(k, QVariantMap());
        remake.insert(k, 0);
      }
      endInsertRows();
      // The rows below moved down.
      for (int k = last + 1; k < static_cast<int>(_entries.size()); ++k)
        at.insert(_entries[k].key, k);
      i = last;
      continue;
    }
    // The rows above `i` are placed, so a kept row is found at `i` or below.
    const int from = *found;
    if (from != i) {
      beginMoveRows({}, from, from, {}, i);
      _entries.move(from, i);
      _made.move(from, i);
      remake.move(from, i);
      endMoveRows();
      for (int k = i; k <= from; ++k)
        at.insert(_entries[k].key, k);
    }
  }
  for (int i = 0; i < static_cast<int>(_entries.size()); ++i) {
    if (remake[i])
      _remake(i);
  }
  if (rowCount() != before)
    Q_EMIT countChanged();
}

}  // namespace vel::app
