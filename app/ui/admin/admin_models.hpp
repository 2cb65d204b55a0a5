// The site admin panel's view models, one per tab.
//
// AdminOverviewModel: the figures of the whole site, loaded when the tab is
// first shown (`active`), every 20 seconds after that and on a pull. The
// loads may overlap; each answer applies as it arrives. A failure before
// any overview is shown as the error's own text; after one, the last good
// overview stays and the failure is not shown.
//
// AdminPeopleModel: the site's accounts, searched 350 ms after the last
// change of the search text and paged by 50; a ban (with its reason) or an
// unban reloads the first page. Only the latest load's answer counts: an
// answer to an older search, or a page asked for before a newer search, is
// dropped.
//
// AdminServersModel: the site's servers, searched the same way (one page,
// no paging), with the same rule for late answers.
//
// The timers run on the state's clock. The server decides who may see all this: for anyone but a
// site administrator every load fails with its refusal, which the tabs show.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/state/app_state.hpp"
#include "app/ui/panes/row_model.hpp"

namespace vel::app {

class AdminOverviewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  // The tab is shown: the first load and the refresh timer start.
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  // The last load's failure, shown only while no overview is there.
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
  Q_PROPERTY(bool hasHours READ hasHours NOTIFY changed)
  Q_PROPERTY(QString chartHeader READ chartHeader NOTIFY changed)
  Q_PROPERTY(QString firstHour READ firstHour NOTIFY changed)
  // One map per bar: "channel" and "direct" (heights in px) and "tip".
  Q_PROPERTY(QVariantList bars READ bars NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* nodes READ nodes CONSTANT)
  Q_PROPERTY(bool hasNodes READ hasNodes NOTIFY changed)

 public:
  static constexpr int kRefreshMs = 20'000;

  explicit AdminOverviewModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] bool active() const { return _active; }
  void setActive(bool active);
  [[nodiscard]] bool loaded() const { return _overview.has_value(); }
  [[nodiscard]] QString error() const { return _overview ? QString() : _error; }
  [[nodiscard]] QVariantList cards() const { return _cards; }
  [[nodiscard]] bool hasHours() const { return _overview && !_overview->hours.isEmpty(); }
  [[nodiscard]] QString chartHeader() const { return _chartHeader; }
  [[nodiscard]] QString firstHour() const { return _firstHour; }
  [[nodiscard]] QVariantList bars() const { return _bars; }
  [[nodiscard]] RowModel* nodes() { return &_nodes; }
  [[nodiscard]] bool hasNodes() const { return _nodes.count() > 0; }
  [[nodiscard]] const std::optional<UiAdminOverview>& overview() const { return _overview; }
  // How many loads have answered (tests wait on it).
  [[nodiscard]] int answers() const { return _answers; }

  // The width of the rows of figure cards, and of the whole column, in
  // `available` px.
  Q_INVOKABLE static double cardRowWidth(double available);
  Q_INVOKABLE static double columnWidth(double available);

  // One load, whatever else runs.
  Q_INVOKABLE void reload();

 Q_SIGNALS:
  void stateChanged();
  void activeChanged();
  void changed();

 private:
  void _apply(UiAdminOverview overview);

  QPointer<AppState> _state;
  bool _active = false;
  std::shared_ptr<void> _refresh;  // the refresh timer on the state's clock
  std::optional<UiAdminOverview> _overview;
  QString _error;
  QVariantList _cards;
  QString _chartHeader;
  QString _firstHour;
  QVariantList _bars;
  RowModel _nodes;
  int _answers = 0;
};

class AdminPeopleModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  // The search text: each change waits 350 ms for the next before loading.
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool more READ more NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  // The list's last item: "loading", "more", "end" or "none" (nobody found).
  Q_PROPERTY(QString tail READ tail NOTIFY changed)

 public:
  static constexpr int kPage = 50;
  static constexpr int kSearchDelayMs = 350;

  explicit AdminPeopleModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] bool active() const { return _active; }
  void setActive(bool active);
  [[nodiscard]] QString query() const { return _query; }
  void setQuery(const QString& query);
  [[nodiscard]] RowModel* rows() { return &_rows; }
  [[nodiscard]] bool loading() const { return _loading; }
  [[nodiscard]] bool more() const { return _more; }
  [[nodiscard]] QString error() const { return _error; }
  [[nodiscard]] QString tail() const;
  // How many loads have been asked for (tests count the searches).
  [[nodiscard]] int loadsAsked() const { return _asked; }

  // The first page for the search text, or the next page after the rows.
  Q_INVOKABLE void load(bool append = false);
  // Bans an account from the whole site; `notice` says so, or the failure.
  Q_INVOKABLE void ban(qint64 user, const QString& handle, const QString& reason);
  Q_INVOKABLE void unban(qint64 user, const QString& handle);

 Q_SIGNALS:
  void stateChanged();
  void activeChanged();
  void queryChanged();
  void changed();
  void notice(const QString& text);

 private:
  QPointer<AppState> _state;
  bool _active = false;
  QString _query;
  std::shared_ptr<void> _search;  // the pending search on the state's clock
  QList<UiAdminUser> _users;
  RowModel _rows;
  bool _loading = true;
  bool _more = false;
  QString _error;
  int _asked = 0;
};

class AdminServersModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
  // An answer has arrived (the rows are there, maybe none).
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)

 public:
  explicit AdminServersModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] bool active() const { return _active; }
  void setActive(bool active);
  [[nodiscard]] QString query() const { return _query; }
  void setQuery(const QString& query);
  [[nodiscard]] RowModel* rows() { return &_rows; }
  [[nodiscard]] bool loaded() const { return _loaded; }
  [[nodiscard]] bool empty() const { return _loaded && _rows.count() == 0; }
  [[nodiscard]] QString error() const { return _error; }
  [[nodiscard]] int loadsAsked() const { return _asked; }

  Q_INVOKABLE void load();

 Q_SIGNALS:
  void stateChanged();
  void activeChanged();
  void queryChanged();
  void changed();

 private:
  QPointer<AppState> _state;
  bool _active = false;
  QString _query;
  std::shared_ptr<void> _search;  // the pending search on the state's clock
  RowModel _rows;
  bool _loaded = false;
  QString _error;
  int _asked = 0;
};

}  // namespace vel::app
