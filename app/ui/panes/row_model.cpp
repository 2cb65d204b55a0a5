#include "app/ui/panes/row_model.hpp"

namespace vel::app {
namespace {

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
  beginInsertRows({}, at, at + static_cast<int>(rows.size()) - 1);
  for (qsizetype i = 0; i < rows.size(); ++i)
    _rows.insert(at + i, rows[i]);
  endInsertRows();
  Q_EMIT countChanged();
}

}  // namespace vel::app
