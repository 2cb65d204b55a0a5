// The uploads a composer has running, each shown by how far it has got: a
// spinner until the core's first report, then a bar of the share of its
// sealed bytes that the server has stored.
#pragma once

#include <QHash>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

#include "app/state/records.hpp"

namespace vel::app {

class AppState;

namespace attach {

// The share of an upload that is stored, 0 … 1: `sent` of `total` bytes,
// clamped; an upload of nothing is whole.
[[nodiscard]] double uploadFraction(qint64 sent, qint64 total);

// One running upload as the composer shows it.
struct UploadRow {
  quint64 id = 0;
  QString kind;              // "image", "file" or "voice"
  bool determinate = false;  // a report has come: the bar replaces the spinner
  double fraction = 0;       // 0 … 1
  bool operator==(const UploadRow&) const = default;
};

}  // namespace attach

class UploadList : public KeyedListModel<attach::UploadRow, quint64> {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  // Running uploads that will be attachments of the next message (pictures
  // and files; a voice message goes out on its own): while any runs, the
  // message waits for them.
  Q_PROPERTY(int attaching READ attaching NOTIFY countChanged)

 public:
  enum Role { IdRole = Qt::UserRole + 1, KindRole, DeterminateRole, FractionRole, PercentRole };

  explicit UploadList(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] int count() const { return static_cast<int>(rows().size()); }
  [[nodiscard]] int attaching() const;

  // A new upload of `kind`, shown with a spinner; answers its id, which the
  // upload is started with.
  Q_INVOKABLE qint64 begin(const QString& kind);
  // The upload is over (done, failed or cancelled): its row goes, and later
  // reports for it change nothing.
  Q_INVOKABLE void end(qint64 id);

  // The core's report for `upload`; ignored unless it is one of these rows.
  void onProgress(quint64 upload, qint64 sent, qint64 total);

  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void stateChanged();
  void countChanged();

 private:
  [[nodiscard]] int _rowOf(quint64 id) const;

  QPointer<AppState> _state;
  QMetaObject::Connection _connection;
};

}  // namespace vel::app
