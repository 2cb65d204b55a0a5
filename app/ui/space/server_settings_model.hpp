// The view models of a space's settings screen, always on the server
// selected in the state.
//
// ServerSettingsModel: the tabs the user may see and which one shows, and
// whether they sit in a side column or in a row, from the window's width.
// Both are worked out again when the user chooses a tab or the window is
// resized, not when the state changes; the server's name and whether a
// server is still selected follow the state.
//
// ServerOverviewModel: the Overview tab and its Explore listing: what the
// user may change (Manage server for the name, icon and listing; the owner
// alone deletes), the busy flags, and the calls with their outcomes (a
// notice or a failure, which the view shows as a toast while it is shown).
#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtGlobal>
#include <functional>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/state/app_state.hpp"
#include "app/ui/panes/row_model.hpp"
#include "app/ui/space/space_rules.hpp"

namespace vel::app {

class ServerSettingsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  // The tab asked for when the screen opened.
  Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY tabChanged)
  Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged)
  // The tabs, rows of "key", "label" and "icon", kept in place.
  Q_PROPERTY(QAbstractItemModel* tabs READ tabs CONSTANT)
  Q_PROPERTY(int current READ current NOTIFY layoutChanged)
  Q_PROPERTY(QString currentKey READ currentKey NOTIFY layoutChanged)
  Q_PROPERTY(QString currentLabel READ currentLabel NOTIFY layoutChanged)
  Q_PROPERTY(bool wide READ wide NOTIFY layoutChanged)
  Q_PROPERTY(bool hasServer READ hasServer NOTIFY serverChanged)
  Q_PROPERTY(QString serverName READ serverName NOTIFY serverChanged)
  Q_PROPERTY(QVariant serverId READ serverIdValue NOTIFY serverChanged)

 public:
  explicit ServerSettingsModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] int tab() const { return _tab; }
  void setTab(int tab);
  [[nodiscard]] qreal windowWidth() const { return _width; }
  void setWindowWidth(qreal width);
  [[nodiscard]] RowModel* tabs() { return &_tabRows; }
  [[nodiscard]] int current() const { return _current; }
  [[nodiscard]] QString currentKey() const;
  [[nodiscard]] QString currentLabel() const;
  [[nodiscard]] bool wide() const { return _wide; }
  [[nodiscard]] bool hasServer() const;
  [[nodiscard]] QString serverName() const;
  [[nodiscard]] QVariant serverIdValue() const;

  // Shows tab `index`.
  Q_INVOKABLE void choose(int index);

 Q_SIGNALS:
  void stateChanged();
  void tabChanged();
  void layoutChanged();
  void serverChanged();

 private:
  void _layOut(int wanted);

  QPointer<AppState> _state;
  int _tab = 0;
  qreal _width = 0;
  QList<space::SettingsTab> _tabs;
  RowModel _tabRows;
  int _current = 0;
  bool _wide = false;
};

class ServerOverviewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QVariant serverId READ serverIdValue NOTIFY serverChanged)
  Q_PROPERTY(QString name READ name NOTIFY serverChanged)
  Q_PROPERTY(QString icon READ icon NOTIFY serverChanged)
  // The server's listing as stored.
  Q_PROPERTY(bool listed READ listed NOTIFY serverChanged)
  Q_PROPERTY(QString description READ description NOTIFY serverChanged)
  // Manage server: the name, the icon and the listing may be changed.
  Q_PROPERTY(bool canManage READ canManage NOTIFY serverChanged)
  Q_PROPERTY(bool canRemoveIcon READ canRemoveIcon NOTIFY serverChanged)
  Q_PROPERTY(bool canDelete READ canDelete NOTIFY serverChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(bool listingBusy READ listingBusy NOTIFY busyChanged)
  Q_PROPERTY(int descriptionMax READ descriptionMax CONSTANT)

 public:
  // The description of a listing is at most this long.
  static constexpr int kDescriptionMax = 300;

  explicit ServerOverviewModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant serverIdValue() const;
  [[nodiscard]] QString name() const;
  [[nodiscard]] QString icon() const;
  [[nodiscard]] bool listed() const;
  [[nodiscard]] QString description() const;
  [[nodiscard]] bool canManage() const;
  [[nodiscard]] bool canRemoveIcon() const;
  [[nodiscard]] bool canDelete() const;
  [[nodiscard]] bool busy() const { return _busy; }
  [[nodiscard]] bool listingBusy() const { return _listingBusy; }
  [[nodiscard]] static int descriptionMax() { return kDescriptionMax; }

  // The file chooser of "Upload icon": the chosen picture's path, or none
  // when the user cancels (the desktop's, unless a test puts in its own).
  using Picker = std::function<QFuture<std::optional<QString>>()>;
  void setImagePicker(Picker picker) { _picker = std::move(picker); }

  // The name field's text trimmed becomes the server's name.
  Q_INVOKABLE void saveName(const QString& typed);
  // Lets the user pick a picture, stores it and makes it the icon; a
  // cancelled pick sends nothing.
  Q_INVOKABLE void uploadIcon();
  Q_INVOKABLE void removeIcon();
  // Lists the server in Explore or takes it out, with the description.
  Q_INVOKABLE void saveListing(bool listed, const QString& description);
  // Whether the text typed into the delete dialog confirms it.
  Q_INVOKABLE bool deleteAllowed(const QString& typed) const;
  // Deletes the server (only when the typed name confirms it): `deleted`,
  // or `failed`.
  Q_INVOKABLE void deleteServer(const QString& typed);

 Q_SIGNALS:
  void stateChanged();
  void serverChanged();
  void busyChanged();
  // A line for the toast.
  void notice(const QString& text);
  void failed(const QString& text);
  void deleted();

 private:
  [[nodiscard]] std::optional<UiServer> _server() const;
  // Runs one of the editing actions under the busy flag, then reloads the
  // servers whatever it answered.
  void _run(QFuture<void> action);
  void _setBusy(bool busy);

  QPointer<AppState> _state;
  bool _busy = false;
  bool _listingBusy = false;
  Picker _picker;
};

}  // namespace vel::app
