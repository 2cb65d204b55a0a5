// The poll and event dialogs' drafts: what they hold, when their post
// buttons are enabled, and the message text they close with. Neither talks
// to the core or to the state.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariantMap>

#include <QtQml/qqmlregistration.h>

namespace vel::app {

// A new poll: a question, 2 to 10 options and the multiple-answers flag.
class PollDraft : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString question READ question WRITE setQuestion NOTIFY changed)
  Q_PROPERTY(QStringList options READ options NOTIFY changed)
  Q_PROPERTY(bool multiple READ multiple WRITE setMultiple NOTIFY changed)
  Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
  Q_PROPERTY(bool canRemove READ canRemove NOTIFY changed)
  Q_PROPERTY(bool canPost READ canPost NOTIFY changed)

 public:
  static constexpr int kMinOptions = 2;
  static constexpr int kMaxOptions = 10;
  static constexpr int kQuestionLimit = 200;
  static constexpr int kOptionLimit = 80;

  explicit PollDraft(QObject* parent = nullptr);

  [[nodiscard]] QString question() const { return _question; }
  void setQuestion(const QString& text);
  [[nodiscard]] QStringList options() const { return _options; }
  [[nodiscard]] bool multiple() const { return _multiple; }
  void setMultiple(bool on);
  // "Add option" shows below 10 options; the remove buttons from 3 on.
  [[nodiscard]] bool canAdd() const { return _options.size() < kMaxOptions; }
  [[nodiscard]] bool canRemove() const { return _options.size() > kMinOptions; }
  // The trimmed question is not empty and 2 options are not empty trimmed.
  [[nodiscard]] bool canPost() const;
  // The label of the option field at `index`: "Option 1", "Option 2", …
  Q_INVOKABLE static QString optionLabel(int index);

  Q_INVOKABLE void setOption(int index, const QString& text);
  Q_INVOKABLE void addOption();
  Q_INVOKABLE void removeOption(int index);
  // The poll's envelope (a fresh key each call); empty while it cannot be
  // posted.
  Q_INVOKABLE QString message() const;
  // The trimmed options that are not empty, in order.
  [[nodiscard]] QStringList postedOptions() const;

 Q_SIGNALS:
  void changed();

 private:
  QString _question;
  QStringList _options;
  bool _multiple = false;
};

// A new event: a title, a place and a local date and time.
class EventDraft : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
  Q_PROPERTY(QString place READ place WRITE setPlace NOTIFY changed)
  Q_PROPERTY(QDateTime time READ time NOTIFY changed)
  Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
  Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
  Q_PROPERTY(QDate firstDate READ firstDate NOTIFY changed)
  Q_PROPERTY(QDate lastDate READ lastDate CONSTANT)
  Q_PROPERTY(bool canPost READ canPost NOTIFY changed)
  // The parts of the event's time the pickers start at.
  Q_PROPERTY(int year READ year NOTIFY changed)
  Q_PROPERTY(int month READ month NOTIFY changed)
  Q_PROPERTY(int hour READ hour NOTIFY changed)
  Q_PROPERTY(int minute READ minute NOTIFY changed)

 public:
  static constexpr int kTitleLimit = 100;
  static constexpr int kPlaceLimit = 120;

  explicit EventDraft(QObject* parent = nullptr);

  // The moment the dialog opens (local): the time becomes 24 hours later on
  // the hour, and the earliest date the day before that moment's day.
  Q_INVOKABLE void open(const QDateTime& now);
  Q_INVOKABLE void openAtMs(qint64 nowMs);

  [[nodiscard]] QString title() const { return _title; }
  void setTitle(const QString& text);
  [[nodiscard]] QString place() const { return _place; }
  void setPlace(const QString& text);
  [[nodiscard]] QDateTime time() const { return _time; }
  // Day/month/year without leading zeros, e.g. "5/3/2027".
  [[nodiscard]] QString dateText() const;
  // "HH:mm" on the 24-hour clock.
  [[nodiscard]] QString timeText() const;
  [[nodiscard]] QDate firstDate() const { return _firstDate; }
  [[nodiscard]] QDate lastDate() const { return {2100, 1, 1}; }
  [[nodiscard]] bool canPost() const { return !_title.trimmed().isEmpty(); }
  [[nodiscard]] int year() const { return _time.date().year(); }
  [[nodiscard]] int month() const { return _time.date().month(); }
  [[nodiscard]] int hour() const { return _time.time().hour(); }
  [[nodiscard]] int minute() const { return _time.time().minute(); }

  // The date picker's page of one month (1-12): "title" ("March 2027"),
  // "canBack" and "canForward" (whether the month before or after holds an
  // offered day) and "cells", whole weeks from Monday: each a map with
  // "day" (0 for the blanks before the 1st and after the last day),
  // "enabled" (an offered date) and "selected" (the event's date).
  Q_INVOKABLE QVariantMap monthView(int year, int month) const;
  // pickDate of a day given by its numbers (month 1-12).
  Q_INVOKABLE bool pickDay(int year, int month, int day) {
    return pickDate(QDate(year, month, day));
  }

  // A picked date keeps the hour and minute; a date outside the offered
  // range is refused (false).
  Q_INVOKABLE bool pickDate(const QDate& date);
  // A picked time keeps the date; seconds become 0.
  Q_INVOKABLE bool pickTime(int hour, int minute);
  // The event's envelope; empty while it cannot be posted.
  Q_INVOKABLE QString message() const;

 Q_SIGNALS:
  void changed();

 private:
  QString _title;
  QString _place;
  QDateTime _time;
  QDate _firstDate;
};

}  // namespace vel::app
