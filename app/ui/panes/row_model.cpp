#include "app/ui/panes/row_model.hpp"

#include <QSet>

namespace vel::app {
namespace {

QString keyOf(const QVariantMap& row) {
  return row.value(QStringLiteral("key")).toString();
}

}  // namespace

int RowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count();
}

QVariant RowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= _rows.size())
    return {};
  const QVariantMap& row = _rows[index.row()];
  if (role == KeyRole)
    return keyOf(row);
  if (role == RowRole)
    return row;
  return {};
}

QHash<int, QByteArray> RowModel::roleNames() const {
  return {{KeyRole, QByteArrayLiteral("key")}, {RowRole, QByteArrayLiteral("row")}};
}

QVariantMap RowModel::get(int index) const {
  return index >= 0 && index < _rows.size() ? _rows[index] : QVariantMap();
}

void RowModel::assign(const QList<QVariantMap>& next) {
  const int before = count();
  QList<QVariantMap> target;
  QSet<QString> keys;
  for (const QVariantMap& row : next) {
    if (!keys.contains(keyOf(row))) {
      keys.insert(keyOf(row));
      target.append(row);
    }
  }
  for (int i = count() - 1; i >= 0; --i) {
    if (!keys.contains(keyOf(_rows[i]))) {
      beginRemoveRows({}, i, i);
      _rows.removeAt(i);
      endRemoveRows();
    }
  }
  for (int i = 0; i < target.size(); ++i) {
    const QString key = keyOf(target[i]);
    int found = -1;
    for (int j = i; j < _rows.size(); ++j) {
      if (keyOf(_rows[j]) == key) {
        found = j;
        break;
      }
    }
    if (found < 0) {
      beginInsertRows({}, i, i);
      _rows.insert(i, target[i]);
      endInsertRows();
      continue;
    }
    if (found != i) {
      beginMoveRows({}, found, found, {}, i);
      _rows.move(found, i);
      endMoveRows();
    }
    if (_rows[i] != target[i]) {
      _rows[i] = target[i];
      Q_EMIT dataChanged(index(i), index(i));
    }
  }
  if (count() != before)
    Q_EMIT countChanged();
}

void RowModel::insertAt(int at, const QList<QVariantMap>& rows) {
  if (rows.isEmpty())
    return;
  beginInsertRows({}, at, at + static_cast<int>(rows.size()) - 1);
  for (qsizetype i = 0; i < rows.size(); ++i)
    _rows.insert(at + i, rows[i]);
  endInsertRows();
  Q_EMIT countChanged();
}

}  // namespace vel::app
