/*
 * Keeps a row for each upload between begin() and end() and updates it from the state's progress
 * signal. begin() gives out the id; the upload has to be started with that same id, as progress
 * finds its row by nothing else. A row starts without a known share and becomes determinate with
 * its first report.
 */
#include "app/ui/attach/upload_list.hpp"

#include <algorithm>
#include <cmath>

#include "app/state/app_state.hpp"
#include "app/ui/attach/attach_service.hpp"

namespace vel::app {

namespace attach {

double uploadFraction(qint64 sent, qint64 total) {
  // Nothing to send counts as done, which also avoids dividing by zero.
  if (total <= 0)
    return 1.0;
  return std::clamp(static_cast<double>(sent) / static_cast<double>(total), 0.0, 1.0);
}

}  // namespace attach

UploadList::UploadList(QObject* parent)
    : KeyedListModel([](const attach::UploadRow& r) { return r.id; }, parent) {}

void UploadList::setState(AppState* state) {
  if (_state == state)
    return;
  // Without this the former state's progress would still reach the rows.
  disconnect(_connection);
  _state = state;
  if (state != nullptr)
    _connection = connect(state, &AppState::uploadProgress, this, &UploadList::onProgress);
  Q_EMIT stateChanged();
}

int UploadList::attaching() const {
  // Voice messages have rows too but are not counted, so this can be less than the number of rows.
  return static_cast<int>(std::count_if(
      rows().begin(), rows().end(),
      [](const attach::UploadRow& row) { return row.kind != QLatin1String("voice"); }));
}

qint64 UploadList::begin(const QString& kind) {
  attach::UploadRow row;
  row.id = attach::newUploadId();
  row.kind = kind;
  insertRowAt(static_cast<int>(rows().size()), row);
  Q_EMIT countChanged();
  return static_cast<qint64>(row.id);
}

void UploadList::end(qint64 id) {
  // Tested before the cast, which would turn -1 into a huge id. Ending an id twice finds no row
  // and signals nothing.
  const int row = id > 0 ? _rowOf(static_cast<quint64>(id)) : -1;
  if (row < 0)
    return;
  removeRowAt(row);
  Q_EMIT countChanged();
}

void UploadList::onProgress(quint64 upload, qint64 sent, qint64 total) {
  // A report that arrives after end() finds no row and is dropped.
  const int row = _rowOf(upload);
  if (row < 0)
    return;
  attach::UploadRow next = _rows[row];
  next.determinate = true;
  next.fraction = attach::uploadFraction(sent, total);
  // A report that changes nothing is not passed on to the views.
  if (next == _rows[row])
    return;
  _rows[row] = next;
  Q_EMIT dataChanged(index(row), index(row));
}

int UploadList::_rowOf(quint64 id) const {
  for (int i = 0; i < rows().size(); ++i) {
    if (rows()[i].id == id)
      return i;
  }
  return -1;
}

QVariant UploadList::data(const QModelIndex& index, int role) const {
  const attach::UploadRow* row = rowAt(index);
  if (row == nullptr)
    return {};
  switch (role) {
    case IdRole:
      return QVariant::fromValue(static_cast<qint64>(row->id));
    case KindRole:
      return row->kind;
    case DeterminateRole:
      return row->determinate;
    case FractionRole:
      return row->fraction;
    case PercentRole:
      // Rounded down, so 0.999 shows "99%" and "100%" appears only when all is sent.
      return QStringLiteral("%1%").arg(static_cast<int>(std::floor(row->fraction * 100)));
    default:
      return {};
  }
}

QHash<int, QByteArray> UploadList::roleNames() const {
  return {{IdRole, "uploadId"},
          {KindRole, "kind"},
          {DeterminateRole, "determinate"},
          {FractionRole, "fraction"},
          {PercentRole, "percent"}};
}

}  // namespace vel::app
