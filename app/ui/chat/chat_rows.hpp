// ChatRows: the rows of one conversation's list, made when they are read.
//
// The model holds one small entry per row (its key, whether it is a day
// separator or an item and where that item stands in the view's fold) and
// asks its builder for a row's map only when a view or a caller reads it;
// the map is then kept until the row's entry is told to be dirty. So
// opening a long conversation costs the entries, and the rows the list
// shows, not every row of the history.
//
// `update` brings the entries to a new list in place by key (removals,
// inserts, moves); a kept row whose entry the caller calls dirty is made
// again only if it was made before, and changes (dataChanged) only when its
// map differs. A row nobody read needs no signal: it is made fresh when read.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>

#include "app/ui/panes/row_model.hpp"

namespace vel::app {

class ChatRows : public RowModel {
  Q_OBJECT

 public:
  // Where a row's item stands in the view's fold: a top-level item, or a
  // reply (`reply` ≥ 0) inside the top-level item `top`.
  struct Place {
    qsizetype top = -1;
    qsizetype reply = -1;
  };
  struct Entry {
    QString key;
    QString itemKey;  // empty for a day separator
    qint64 timeMs = 0;
    bool head = false;
    Place place;
    [[nodiscard]] bool day() const { return itemKey.isEmpty(); }
  };
  using Builder = std::function<QVariantMap(const Entry&)>;
  // Whether a kept row's map may differ from the one it was made with.
  using Dirty = std::function<bool(const Entry& before, const Entry& after)>;

  explicit ChatRows(QObject* parent = nullptr);

  void setBuilder(Builder builder) { _builder = std::move(builder); }

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] const QList<QVariantMap>& rows() const override;
  [[nodiscard]] const QList<Entry>& entries() const { return _entries; }
  // Whether the row's map has been made (and is kept).
  [[nodiscard]] bool made(int index) const { return !_made[index].isEmpty(); }

  // Appends rows at the end.
  void append(const QList<Entry>& entries);
  // Brings the entries to `next` in place, matched by key (a key that
  // appears twice keeps its first entry).
  void update(const QList<Entry>& next, const Dirty& dirty);
  // Makes the kept rows for which `dirty` holds again (the entries stay).
  void refresh(const std::function<bool(const Entry&)>& dirty);

 protected:
  [[nodiscard]] QVariantMap rowMap(int index) const override;
  [[nodiscard]] QString keyAt(int index) const override;

 private:
  // Remakes a made row, and reports it when its map changed.
  void _remake(int index);

  QList<Entry> _entries;
  mutable QList<QVariantMap> _made;  // parallel to the entries; empty: not made
  Builder _builder;
};

}  // namespace vel::app
