// A list model of rows that the panes' view models compute: each row a map
// with a unique "key". `assign` brings the model to a new list in place
// (rows that stay are updated only where they changed, new rows are
// inserted, gone rows removed and moved rows moved), so views keep their
// delegates and scroll positions. QML reads a row's fields through the role
// "row" (the map) and its key through "key". A subclass may make its rows
// only when they are read (`rowMap`, `rowCount` and `rows`).
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <array>
#include <utility>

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

  [[nodiscard]] int count() const { return rowCount(); }
  // The row at `index`; an empty map outside the list.
  Q_INVOKABLE QVariantMap get(int index) const;
  // Every row in order.
  [[nodiscard]] virtual const QList<QVariantMap>& rows() const { return _rows; }

  // Brings the rows to `next` in place, matched by their "key"; a key that
  // appears twice keeps its first row only.
  void assign(const QList<QVariantMap>& next);
  // Inserts `rows` before row `at` (0 … count), the others staying as they
  // are; the caller keeps the keys unique.
  void insertAt(int at, const QList<QVariantMap>& rows);
  // Replaces row `at`; views hear of it only when the row differs.
  void replaceAt(int at, const QVariantMap& row);
  void removeAt(int at);
  // Moves row `from` so that it ends up at index `to`.
  void moveAt(int from, int to);

 Q_SIGNALS:
  void countChanged();

 protected:
  // The row at `index` (0 … count - 1).
  [[nodiscard]] virtual QVariantMap rowMap(int index) const { return _rows[index]; }
  [[nodiscard]] virtual QString keyAt(int index) const;
};

// A row model whose rows stay in the order of a rank each row carries (no
// two rows share one), changed one row at a time: a row put again with
// another rank moves to its place, so one change costs one row's notice.
class SortedRows {
 public:
  using Rank = std::array<qint64, 3>;

  explicit SortedRows(RowModel& model) : _model(model) {}

  // All rows at once, in any order; the model changes in place. A key that
  // appears twice keeps its first row only.
  void assign(QList<std::pair<Rank, QVariantMap>> rows);
  // Puts the row (by its "key") at the place of its rank.
  void put(const Rank& rank, const QVariantMap& row);
  void remove(const QString& key);
  [[nodiscard]] bool contains(const QString& key) const { return _ranks.contains(key); }
  // The row under the key, or nullptr.
  [[nodiscard]] const QVariantMap* find(const QString& key) const;
  [[nodiscard]] const QList<Rank>& ranks() const { return _order; }

 private:
  [[nodiscard]] int _lowerBound(const Rank& rank) const;

  RowModel& _model;
  QList<Rank> _order;  // row by row
  QHash<QString, Rank> _ranks;
};

}  // namespace vel::app
