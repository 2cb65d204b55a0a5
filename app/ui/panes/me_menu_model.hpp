// The signed-in user's own entry points: the desktop user menu (its card,
// the presence choices, the settings entries, the admin entry for site
// administrators and sign-out) and the phone's You page (the profile card's
// lines, the presence chips and the settings rows with their second lines).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/state/app_state.hpp"
#include "app/ui/panes/row_model.hpp"

namespace vel::app {

// What the You page's settings rows read.
struct YouInput {
  int incomingRequests = 0;
  int blocked = 0;
  bool pushOn = false;
  std::optional<bool> hasBackup;
  bool isAdmin = false;
};

// The settings rows of the You page: "key" (the action), "title",
// "subtitle" (empty for none) and "icon".
[[nodiscard]] QList<QVariantMap> youRows(const YouInput& in);
// The entries of the user menu in order: "key" (the value chosen),
// "kind" ("card", "divider", "presence", "entry" or "danger"), "label",
// "icon", and for presence entries "presence" and "dot".
[[nodiscard]] QList<QVariantMap> menuEntries(bool isAdmin);
// The four presence choices: "value" ("p:online" …), "presence"
// ("online", "idle", "doNotDisturb", "invisible"), "dot" (the status drawn)
// and "label".
[[nodiscard]] QVariantList presenceChoices();

class MeMenuModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  // The card's name: the username, "…" while the profile is not loaded.
  Q_PROPERTY(QString cardName READ cardName NOTIFY updated)
  // The line under it: the live status line, else the presence word.
  Q_PROPERTY(QString cardLine READ cardLine NOTIFY updated)
  // The You page's name (empty while not loaded), handle and lines.
  Q_PROPERTY(QString name READ name NOTIFY updated)
  Q_PROPERTY(QString handle READ handle NOTIFY updated)
  Q_PROPERTY(QString statusLine READ statusLine NOTIFY updated)
  Q_PROPERTY(QString activityLine READ activityLine NOTIFY updated)
  // The presence of the profile ("online" …), empty while not loaded.
  Q_PROPERTY(QString presence READ presence NOTIFY updated)
  // The banner's picture reference, or null.
  Q_PROPERTY(QVariant banner READ banner NOTIFY updated)
  // The profile's accent made opaque, or null (the id's colour is used).
  Q_PROPERTY(QVariant accent READ accent NOTIFY updated)
  // The server the desktop menu's profile editor edits for: the selected
  // space, none for a group chat or no selection.
  Q_PROPERTY(QVariant profileServer READ profileServer NOTIFY updated)
  Q_PROPERTY(QVariantList presenceChoices READ presenceChoicesValue CONSTANT)
  Q_PROPERTY(QAbstractItemModel* entries READ entries CONSTANT)
  Q_PROPERTY(QAbstractItemModel* youRows READ youRowsModel CONSTANT)

 public:
  explicit MeMenuModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QString cardName() const { return _cardName; }
  [[nodiscard]] QString cardLine() const { return _cardLine; }
  [[nodiscard]] QString name() const { return _name; }
  [[nodiscard]] QString handle() const { return _handle; }
  [[nodiscard]] QString statusLine() const { return _statusLine; }
  [[nodiscard]] QString activityLine() const { return _activityLine; }
  [[nodiscard]] QString presence() const { return _presence; }
  [[nodiscard]] QVariant banner() const { return _banner; }
  [[nodiscard]] QVariant accent() const { return _accent; }
  [[nodiscard]] QVariant profileServer() const { return _profileServer; }
  [[nodiscard]] QVariantList presenceChoicesValue() const { return presenceChoices(); }
  [[nodiscard]] RowModel* entries() { return &_entries; }
  [[nodiscard]] RowModel* youRowsModel() { return &_you; }

  // Sets the presence of a choice: its menu value ("p:idle") or its name
  // ("idle").
  Q_INVOKABLE vel::app::PendingCall* choosePresence(const QString& value);

 Q_SIGNALS:
  void stateChanged();
  void updated();

 private:
  void _refresh();

  QPointer<AppState> _state;
  QString _cardName = QStringLiteral("…");
  QString _cardLine;
  QString _name;
  QString _handle;
  QString _statusLine;
  QString _activityLine;
  QString _presence;
  QVariant _banner;
  QVariant _accent;
  QVariant _profileServer;
  RowModel _entries;
  RowModel _you;
};

}  // namespace vel::app
