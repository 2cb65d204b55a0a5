// A list model of rows that the panes' view models compute: each row a map
// with a unique "key". `assign` brings the model to a new list in place
// (rows that stay are updated only where they changed, new rows are
// inserted, gone rows removed and moved rows moved), so views keep their
// delegates and scroll positions. QML reads a row's fields through the role
// "row" (the map) and its key through "key".
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include "app/state/records.hpp"

namespace vel::app {

class RowModel : public KeyedListModel<QVariantMap, QString> {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role { KeyRole = Qt::UserRole + 1, RowRole };

  explicit RowModel(QObject* parent = nullptr);

  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  [[nodiscard]] int count() const { return static_cast<int>(_rows.size()); }
  // The row at `index`; an empty map outside the list.
  Q_INVOKABLE QVariantMap get(int index) const;

  // Brings the rows to `next` in place, matched by their "key"; a key that
  // appears twice keeps its first row only.
  void assign(const QList<QVariantMap>& next);
  // Inserts `rows` before row `at` (0 … count), the others staying as they
  // are; the caller keeps the keys unique.
  void insertAt(int at, const QList<QVariantMap>& rows);

 Q_SIGNALS:
  void countChanged();
};

}  // namespace vel::app
