// What the activity card and the activity line show of one activity: the
// heading and icon by kind, the name, the line's text and the card's detail
// line with the elapsed time. The activity comes from the caller (a record
// map) or, given a state and a user, from the activity the app knows of
// that user.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/bindings/generated/ui_types.gen.hpp"

namespace vel::app {

class AppState;

class ActivityView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariant activity READ activityValue WRITE setActivity NOTIFY changed)
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY changed)
  Q_PROPERTY(QVariant userId READ userId WRITE setUserId NOTIFY changed)
  Q_PROPERTY(bool present READ present NOTIFY changed)
  Q_PROPERTY(QString heading READ heading NOTIFY changed)
  Q_PROPERTY(QString icon READ icon NOTIFY changed)
  Q_PROPERTY(QString name READ name NOTIFY changed)
  // The line form: "Playing …", "Listening to … by …", "Watching …".
  Q_PROPERTY(QString text READ text NOTIFY changed)
  // The card's line under the name; empty for none.
  Q_PROPERTY(QString detail READ detail NOTIFY changed)

 public:
  explicit ActivityView(QObject* parent = nullptr);

  [[nodiscard]] QVariant activityValue() const { return _given; }
  void setActivity(const QVariant& activity);
  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant userId() const;
  void setUserId(const QVariant& id);

  [[nodiscard]] bool present() const { return current().has_value(); }
  [[nodiscard]] QString heading() const;
  [[nodiscard]] QString icon() const;
  [[nodiscard]] QString name() const;
  [[nodiscard]] QString text() const;
  [[nodiscard]] QString detail() const;

  // An activity from its record map (as QML holds it); none for null.
  [[nodiscard]] static std::optional<UiActivity> fromMap(const QVariant& value);
  // Tells the views to read again (the elapsed time moves on).
  Q_INVOKABLE void tick() { Q_EMIT changed(); }

 Q_SIGNALS:
  void changed();

 private:
  [[nodiscard]] std::optional<UiActivity> current() const;

  QVariant _given;
  QPointer<AppState> _state;
  std::optional<qint64> _user;
};

}  // namespace vel::app
