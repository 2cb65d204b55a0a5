// The first-run setup: four pages (look, profile, backup, friends) and
// what each shows; skipping or finishing stores "setupDone" as true, which
// the root then follows to the home screen.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <optional>

#include <QtQml/qqmlregistration.h>

namespace vel::app {

class AppState;

namespace setup_rules {

inline constexpr int kSteps = 4;

// The footer of page `index` (0 to 3): "Back" from the second page on, and
// "Next", or "Let's go" on the last page.
[[nodiscard]] bool showsBack(int index);
[[nodiscard]] bool isLast(int index);
[[nodiscard]] QString primaryLabel(int index);
// The friend field's text to look up: trimmed; none when nothing is left.
[[nodiscard]] std::optional<QString> friendQuery(const QString& typed);
// The message after a sent request: the name as typed, without its first
// "@".
[[nodiscard]] QString requestSent(const QString& query);

}  // namespace setup_rules

class SetupFlowModel : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("app/state/app_state.hpp")
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(int page READ page WRITE setPage NOTIFY changed)
  Q_PROPERTY(int steps READ steps CONSTANT)
  Q_PROPERTY(bool showsBack READ showsBack NOTIFY changed)
  Q_PROPERTY(bool isLast READ isLast NOTIFY changed)
  Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
  Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
  Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
  Q_PROPERTY(bool backupOn READ backupOn NOTIFY changed)
  Q_PROPERTY(bool friendBusy READ friendBusy NOTIFY changed)
  Q_PROPERTY(QString friendMessage READ friendMessage NOTIFY changed)

 public:
  explicit SetupFlowModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const;
  void setState(AppState* state);
  [[nodiscard]] int page() const { return _page; }
  void setPage(int page);
  [[nodiscard]] static int steps() { return setup_rules::kSteps; }
  [[nodiscard]] bool showsBack() const { return setup_rules::showsBack(_page); }
  [[nodiscard]] bool isLast() const { return setup_rules::isLast(_page); }
  [[nodiscard]] QString primaryLabel() const { return setup_rules::primaryLabel(_page); }
  // The own profile's name; the handle while the profile is not loaded.
  [[nodiscard]] QString displayName() const;
  [[nodiscard]] QString statusLine() const;
  [[nodiscard]] bool backupOn() const;
  [[nodiscard]] bool friendBusy() const { return _friendBusy; }
  [[nodiscard]] const QString& friendMessage() const { return _friendMessage; }

  // "Add" and Enter on the friends page; `friendAdded` tells the page to
  // empty its field.
  Q_INVOKABLE void addFriend(const QString& typed);
  // "Let's go" and "Skip setup": "setupDone" stored as true.
  Q_INVOKABLE void finish();
  // Reloads the own profile (after the profile editor closed).
  Q_INVOKABLE void refreshMe();

 Q_SIGNALS:
  void stateChanged();
  void changed();
  void friendAdded();

 private:
  QPointer<AppState> _state;
  int _page = 0;
  bool _friendBusy = false;
  QString _friendMessage;
};

}  // namespace vel::app
