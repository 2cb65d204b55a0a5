// The member panel of the selected server: what it shows (nothing, a
// spinner, the failure with a retry, or the list) and the list's rows — the
// "Online" heading and its members, then, when anyone is offline, the
// "Offline" heading and those members — kept in place as presence moves
// members between the sections. A reloaded member list changes the rows
// that differ; a member's presence, activity or my own presence changes
// that member's row and the section headings only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/state/app_state.hpp"
#include "app/ui/panes/row_model.hpp"

namespace vel::app {

// One member as the rows need it: its status and the line under its name
// (the activity when one is known, else the profile's status text).
struct MemberFacts {
  UiStatus status = UiStatus::offline;
  QString line;
};

// The rows of a loaded member list in its order: headings ("kind"
// "heading", "text" e.g. "ONLINE — 3") and members ("kind" "member",
// "user", "owner", "bot", "offline", "line").
[[nodiscard]] QList<QVariantMap> memberRows(
    const QList<UiMember>& members, const std::function<MemberFacts(const UiMember&)>& facts);

class MemberSections : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  // "none" (no server selected), "loading", "failed" or "list".
  Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
  Q_PROPERTY(QVariant serverId READ serverIdValue NOTIFY phaseChanged)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)

 public:
  explicit MemberSections(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QString phase() const { return _phase; }
  [[nodiscard]] QVariant serverIdValue() const;
  [[nodiscard]] RowModel* rows() { return &_rows; }

  // Loads the selected server's member list again.
  Q_INVOKABLE void retry();

 Q_SIGNALS:
  void stateChanged();
  void phaseChanged();

 private:
  void _refresh();
  // The phase may have moved (a failed load); the rows stay unless it did.
  void _checkPhase();
  void _updateMember(qint64 user);
  // Some activities changed: the rows whose line moved.
  void _updateLines();
  [[nodiscard]] MemberFacts _factsOf(const UiMember& m) const;
  [[nodiscard]] QString _phaseNow(std::optional<qint64> server) const;
  void _putHeadings();

  QPointer<AppState> _state;
  QString _phase = QStringLiteral("none");
  std::optional<qint64> _server;
  RowModel _rows;
  SortedRows _sorted{_rows};
  // The shown list's members: their index in it and whether they are
  // offline; and how many are in each section.
  QHash<qint64, int> _indexOf;
  QHash<qint64, bool> _offline;
  qsizetype _present = 0;
  qsizetype _absent = 0;
};

}  // namespace vel::app
