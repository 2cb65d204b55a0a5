/*
 * Provides a keyed list model over maps and a helper that keeps such a model sorted by rank. The
 * model side wraps each change in the notices Qt requires and emits countChanged when the number
 * of rows moves. The helper keeps a sorted list of ranks parallel to the model's rows, plus a map
 * from key to rank, and finds a row by binary search. That works only while ranks are unique and
 * the model is changed through the helper alone.
 */
#include "app/ui/panes/row_model.hpp"

#include <algorithm>

namespace vel::app {
namespace {

// A map without a "key" yields an empty string, so two such rows would count as the same row.
QString keyOf(const QVariantMap& row) {
  return row.value(QStringLiteral("key")).toString();
}

}  // namespace

RowModel::RowModel(QObject* parent) : KeyedListModel(keyOf, parent) {}

QVariant RowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
    return {};
  if (role == KeyRole)
    return keyAt(index.row());
  if (role == RowRole)
    return rowMap(index.row());
  return {};
}

QString RowModel::keyAt(int index) const {
  return keyOf(_rows[index]);
}

QHash<int, QByteArray> RowModel::roleNames() const {
  return {{KeyRole, QByteArrayLiteral("key")}, {RowRole, QByteArrayLiteral("row")}};
}

QVariantMap RowModel::get(int index) const {
  return index >= 0 && index < rowCount() ? rowMap(index) : QVariantMap();
}

void RowModel::assign(const QList<QVariantMap>& next) {
  const int before = count();
  assignRows(next);
  if (count() != before)
    Q_EMIT countChanged();
}

void RowModel::insertAt(int at, const QList<QVariantMap>& rows) {
  if (rows.isEmpty())
    return;
  // Qt takes the last new index inclusively: 3 rows at index 2 are announced as 2 to 4.
  beginInsertRows({}, at, at + static_cast<int>(rows.size()) - 1);
  for (qsizetype i = 0; i < rows.size(); ++i)
    _rows.insert(at + i, rows[i]);
  endInsertRows();
  Q_EMIT countChanged();
}

void RowModel::replaceAt(int at, const QVariantMap& row) {
  if (_rows[at] == row)
    return;
  _rows[at] = row;
  Q_EMIT dataChanged(index(at), index(at));
}

void RowModel::removeAt(int at) {
  removeRowAt(at);
  Q_EMIT countChanged();
}

void RowModel::moveAt(int from, int to) {
  // beginMoveRows refuses a move onto the same place, so it must not be started.
  if (from == to)
    return;
  // Qt names the destination before the move: one past `to` when moving down.
  beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
  _rows.move(from, to);
  endMoveRows();
}

// ------------------------------------------------------------ SortedRows

void SortedRows::assign(QList<std::pair<Rank, QVariantMap>> rows) {
  // Sorting comes before the duplicate check, so of two rows with one key the lower rank survives.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<QVariantMap> maps;
  maps.reserve(rows.size());
  _order.clear();
  _ranks.clear();
  for (auto& [rank, row] : rows) {
    const QString key = keyOf(row);
    if (_ranks.contains(key))
      continue;
    _ranks.insert(key, rank);
    _order << rank;
    maps << std::move(row);
  }
  _model.assign(maps);
}

// For a rank already in the list this is its row index; for a new one it is the index to insert
// at.
int SortedRows::_lowerBound(const Rank& rank) const {
  return static_cast<int>(std::lower_bound(_order.begin(), _order.end(), rank) - _order.begin());
}

void SortedRows::put(const Rank& rank, const QVariantMap& row) {
  const QString key = keyOf(row);
  const auto old = _ranks.constFind(key);
  if (old == _ranks.constEnd()) {
    const int at = _lowerBound(rank);
    _order.insert(at, rank);
    _ranks.insert(key, rank);
    _model.insertAt(at, {row});
    return;
  }
  // The old rank locates the current row, so it must be looked up before _order changes.
  const int from = _lowerBound(*old);
  if (*old == rank) {
    _model.replaceAt(from, row);
    return;
  }
  // The old rank is taken out before the search, so the result is already the final index. Moving
  // the first of three rows to the end searches two ranks and gives 2, not 3.
  _order.removeAt(from);
  const int to = _lowerBound(rank);
  _order.insert(to, rank);
  _ranks.insert(key, rank);
  // Moving first and replacing second lets views keep the row's delegate and then update its
  // content.
  _model.moveAt(from, to);
  _model.replaceAt(to, row);
}

void SortedRows::remove(const QString& key) {
  const auto old = _ranks.constFind(key);
  if (old == _ranks.constEnd())
    return;
  const int at = _lowerBound(*old);
  _order.removeAt(at);
  _ranks.erase(old);
  _model.removeAt(at);
}

// The pointer refers into the model's own list, so use it before the next change to the rows.
const QVariantMap* SortedRows::find(const QString& key) const {
  const auto rank = _ranks.constFind(key);
  if (rank == _ranks.constEnd())
    return nullptr;
  return &_model.rows()[_lowerBound(*rank)];
}

}  // namespace vel::app
