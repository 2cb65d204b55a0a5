// ExploreModel: the page "Explore spaces". Each search asks the directory
// at once; only the answer to the latest search counts (an answer that
// arrives after a newer search was asked is dropped). The results stay
// until a newer answer replaces them, also when a search fails (its text
// is then shown). One join runs at a time: its card reads "Joining…" and
// every other "Join" waits. A joined space is opened instead.
//
// JoinInviteModel: the "Join a space" dialog: the code in what was typed
// or pasted, joined through the state; a refusal stays under the field.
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

// The cards of a directory answer: "key", "id", "name", "initial",
// "icon", "description", "members" (e.g. "3 members") and "action"
// ("open" for a joined space, "joining" for the one being joined, else
// "join"), with "enabled" false for every "join" while a join runs.
[[nodiscard]] QList<QVariantMap> exploreCards(const QList<UiDirectoryEntry>& entries,
                                              std::optional<qint64> joining);

class ExploreModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QAbstractItemModel* results READ results CONSTANT)
  // An answer has arrived (the results are there, maybe empty).
  Q_PROPERTY(bool loaded READ loaded NOTIFY resultsChanged)
  Q_PROPERTY(bool empty READ empty NOTIFY resultsChanged)
  Q_PROPERTY(QString error READ error NOTIFY resultsChanged)
  Q_PROPERTY(bool joining READ joining NOTIFY resultsChanged)

 public:
  explicit ExploreModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] RowModel* results() { return &_results; }
  [[nodiscard]] bool loaded() const { return _entries.has_value(); }
  [[nodiscard]] bool empty() const { return _entries && _entries->isEmpty(); }
  [[nodiscard]] QString error() const { return _error; }
  [[nodiscard]] bool joining() const { return _joining.has_value(); }

  // One directory search with the text as typed.
  Q_INVOKABLE void search(const QString& text);
  // Joins a listed space: `opened` once it is joined and selected, or
  // `failed`.
  Q_INVOKABLE void join(qint64 server);
  // Selects a space the user belongs to, then `opened`.
  Q_INVOKABLE void open(qint64 server);

 Q_SIGNALS:
  void stateChanged();
  void resultsChanged();
  void opened();
  void failed(const QString& text);

 private:
  void _show();

  QPointer<AppState> _state;
  RowModel _results;
  std::optional<QList<UiDirectoryEntry>> _entries;
  QString _error;
  std::optional<qint64> _joining;
  int _asked = 0;
};

class JoinInviteModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  // The refusal of the last try, until the text changes (empty: none).
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)

 public:
  explicit JoinInviteModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QString text() const { return _text; }
  void setText(const QString& text);
  [[nodiscard]] bool busy() const { return _busy; }
  [[nodiscard]] QString error() const { return _error; }
  // Something to join with, and no join running.
  [[nodiscard]] bool ready() const;

  // Joins with the code in the text: `joined`, or the refusal in `error`.
  Q_INVOKABLE void join();

 Q_SIGNALS:
  void stateChanged();
  void changed();
  void joined();

 private:
  QPointer<AppState> _state;
  QString _text;
  bool _busy = false;
  QString _error;
};

}  // namespace vel::app
