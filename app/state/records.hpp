// The bindings' records as QML sees them. Every record's roles and map keys
// come from its generated field list (R::fields), so no field is listed a
// second time here: a record becomes a QVariantMap keyed by field name, an
// enum its value's name, an absent optional null, a list a QVariantList.
//
// RecordListModel<R> holds a list of one record type as a list model with
// one role per field (and "record" for the whole map). `assign` brings it to
// a new list in place: rows that stay are updated only where they changed,
// new rows are inserted, gone rows removed and moved rows moved, so views
// keep their delegates and scroll positions.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <type_traits>

#include "app/bindings/values.hpp"

namespace vel::app {

template <class T>
QVariant toVariant(const T& value);

namespace records_detail {

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<QList<T>> : std::true_type {};

}  // namespace records_detail

template <UiRecord R>
QVariantMap recordMap(const R& record) {
  QVariantMap map;
  R::fields([&](auto /*type*/, auto member, const char* name) {
    map.insert(QString::fromLatin1(name), toVariant(record.*member));
  });
  return map;
}

template <class T>
QVariant toVariant(const T& value) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, QString> ||
                std::is_same_v<T, QByteArray>) {
    return QVariant::fromValue(value);
  } else if constexpr (std::is_enum_v<T>) {
    return QString::fromLatin1(EnumInfo<T>::kValues[static_cast<std::size_t>(value)]);
  } else if constexpr (std::is_integral_v<T>) {
    return QVariant::fromValue(value);
  } else if constexpr (requires { value.has_value(); }) {
    return value ? toVariant(*value) : QVariant::fromValue(nullptr);
  } else if constexpr (UiRecord<T>) {
    return recordMap(value);
  } else {
    static_assert(records_detail::IsList<T>::value, "a record field of an unknown kind");
    QVariantList list;
    list.reserve(value.size());
    for (const auto& element : value)
      list.append(toVariant(element));
    return list;
  }
}

// The role names of a record: Qt::UserRole + 1 + the field's index, then
// "record" for the whole record.
template <UiRecord R>
QHash<int, QByteArray> recordRoles() {
  QHash<int, QByteArray> roles;
  int role = Qt::UserRole + 1;
  R::fields([&](auto, auto, const char* name) { roles.insert(role++, QByteArray(name)); });
  roles.insert(role, QByteArrayLiteral("record"));
  return roles;
}

// An id as QML hands it over: none for an absent, null or non-numeric value.
inline std::optional<qint64> idFrom(const QVariant& value) {
  if (!value.isValid() || value.isNull())
    return std::nullopt;
  bool ok = false;
  const qint64 id = value.toLongLong(&ok);
  return ok ? std::optional<qint64>(id) : std::nullopt;
}

// An id as QML reads it: null when there is none.
inline QVariant idValue(const std::optional<qint64>& id) {
  return id ? QVariant::fromValue(*id) : QVariant::fromValue(nullptr);
}

// A list model over rows that each carry a unique key. `assignRows` brings
// the rows to a new list in place: rows that stay are updated only where they
// changed, new rows are inserted, gone rows removed and moved rows moved, so
// views keep their delegates and scroll positions. Rows are matched by key; a
// key that appears twice in the new list keeps its first row only. Rows are
// compared with ==.
template <class Row, class Key>
class KeyedListModel : public QAbstractListModel {
 public:
  using KeyOf = std::function<Key(const Row&)>;

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
  }

  [[nodiscard]] const QList<Row>& rows() const { return _rows; }

 protected:
  explicit KeyedListModel(KeyOf keyOf, QObject* parent = nullptr)
      : QAbstractListModel(parent), _keyOf(std::move(keyOf)) {}

  // The row at `index`, or nullptr outside the list.
  [[nodiscard]] const Row* rowAt(const QModelIndex& index) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= _rows.size())
      return nullptr;
    return &_rows[index.row()];
  }

  void insertRowAt(int row, const Row& value) {
    beginInsertRows({}, row, row);
    _rows.insert(row, value);
    endInsertRows();
  }

  void removeRowAt(int row) {
    beginRemoveRows({}, row, row);
    _rows.removeAt(row);
    endRemoveRows();
  }

  void assignRows(const QList<Row>& next) {
    QList<Row> target;
    QHash<Key, bool> seen;
    for (const Row& r : next) {
      if (!seen.contains(_keyOf(r))) {
        seen.insert(_keyOf(r), true);
        target.append(r);
      }
    }
    // Rows whose key is gone.
    for (int i = static_cast<int>(_rows.size()) - 1; i >= 0; --i) {
      if (!seen.contains(_keyOf(_rows[i])))
        removeRowAt(i);
    }
    for (int i = 0; i < target.size(); ++i) {
      const Key key = _keyOf(target[i]);
      int found = -1;
      for (int j = i; j < _rows.size(); ++j) {
        if (_keyOf(_rows[j]) == key) {
          found = j;
          break;
        }
      }
      if (found < 0) {
        insertRowAt(i, target[i]);
        continue;
      }
      if (found != i) {
        beginMoveRows({}, found, found, {}, i);
        _rows.move(found, i);
        endMoveRows();
      }
      if (!(_rows[i] == target[i])) {
        _rows[i] = target[i];
        Q_EMIT dataChanged(index(i), index(i));
      }
    }
  }

  QList<Row> _rows;

 private:
  KeyOf _keyOf;
};

template <UiRecord R, class Key = qint64>
class RecordListModel : public KeyedListModel<R, Key> {
  using Base = KeyedListModel<R, Key>;

 public:
  using typename Base::KeyOf;

  explicit RecordListModel(KeyOf keyOf, QObject* parent = nullptr)
      : Base(std::move(keyOf), parent), _roles(recordRoles<R>()) {}

  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override {
    const R* found = this->rowAt(index);
    if (!found)
      return {};
    const R& row = *found;
    const int recordRole = Qt::UserRole + 1 + static_cast<int>(_roles.size()) - 1;
    if (role == recordRole)
      return recordMap(row);
    QVariant out;
    int current = Qt::UserRole + 1;
    R::fields([&](auto, auto member, const char*) {
      if (current++ == role)
        out = toVariant(row.*member);
    });
    return out;
  }

  [[nodiscard]] QHash<int, QByteArray> roleNames() const override { return _roles; }

  // One new row at `row` (0 … rowCount()), the others staying as they are.
  void insertRecord(int row, const R& record) { this->insertRowAt(row, record); }

  // Removes the row at `row`.
  void removeRecord(int row) { this->removeRowAt(row); }

  // Brings the rows to `next` in place. Rows are matched by key; a key that
  // appears twice in `next` keeps its first row only.
  void assign(const QList<R>& next) { this->assignRows(next); }

 private:
  QHash<int, QByteArray> _roles;
};

}  // namespace vel::app
