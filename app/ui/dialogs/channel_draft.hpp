// What the new-channel dialog decides: the kind chosen and its texts, which
// switches show, the channel's name as it will be created and which call of
// the state creates it. The dialog's QML only lays these out.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <QtQml/qqmlregistration.h>

namespace vel::app {

class AppState;
class PendingCall;

class ChannelDraft : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // "text", "news", "forum", "voice" or "divider".
  Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY changed)
  Q_PROPERTY(bool everyone READ everyone WRITE setEveryone NOTIFY changed)
  Q_PROPERTY(bool history READ history WRITE setHistory NOTIFY changed)
  // The name field's text as typed.
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString description READ description NOTIFY changed)
  Q_PROPERTY(QString nameLabel READ nameLabel NOTIFY changed)
  Q_PROPERTY(QString nameHint READ nameHint NOTIFY changed)
  Q_PROPERTY(QString nameIcon READ nameIcon NOTIFY changed)
  // The "Everyone on the server" and history switches show.
  Q_PROPERTY(bool showsSwitches READ showsSwitches NOTIFY changed)
  // The chips in order: maps of "kind", "icon" and "label".
  Q_PROPERTY(QVariantList kinds READ kinds CONSTANT)

 public:
  explicit ChannelDraft(QObject* parent = nullptr);

  [[nodiscard]] QString kind() const { return _kind; }
  void setKind(const QString& kind);
  [[nodiscard]] bool everyone() const { return _everyone; }
  void setEveryone(bool on);
  [[nodiscard]] bool history() const { return _history; }
  void setHistory(bool on);
  [[nodiscard]] QString name() const { return _name; }
  void setName(const QString& name);

  [[nodiscard]] QString title() const;
  [[nodiscard]] QString description() const;
  [[nodiscard]] QString nameLabel() const;
  [[nodiscard]] QString nameHint() const;
  [[nodiscard]] QString nameIcon() const;
  [[nodiscard]] bool showsSwitches() const;
  [[nodiscard]] static QVariantList kinds();

  // The name a channel of `kind` typed as `typed` is created with: empty
  // when nothing but white space was typed; a divider's and a voice
  // channel's trimmed as typed; every other kind's trimmed, lower-cased,
  // with each run of white space one "-".
  [[nodiscard]] static QString channelName(const QString& kind, const QString& typed);
  // The options of the state's createChannelFrom for a kind and the flags.
  [[nodiscard]] static QVariantMap channelOptions(const QString& kind, bool everyone, bool history);

  // Creates the channel in the selected server of `state`; null (and
  // nothing created) when the name is blank.
  Q_INVOKABLE vel::app::PendingCall* create(vel::app::AppState* state) const;

 Q_SIGNALS:
  void changed();

 private:
  QString _kind = QStringLiteral("text");
  bool _everyone = true;
  bool _history = true;
  QString _name;
};

}  // namespace vel::app
