// The view models of the Invites tab.
//
// InvitesModel: the selected server's join code (asked for when the tab is
// shown, made anew on a confirmed reset), its join link, the failure of the
// last load, and the limited links: asked for with the code, kept without
// the permanent code, each with its limits line and whether the user may
// delete it. Nothing is asked of a server where the user may not invite;
// the reset is offered with Manage server only. Copying puts a text on the
// clipboard and tells the toast's line.
//
// NewInviteDraft: the choices of the "New invite link" dialog.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/state/app_state.hpp"
#include "app/ui/panes/row_model.hpp"

namespace vel::app {

class InvitesModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QString serverName READ serverName NOTIFY serverChanged)
  // Create invites: without it nothing is asked and `allowed` is false.
  Q_PROPERTY(bool allowed READ allowed NOTIFY serverChanged)
  Q_PROPERTY(bool canReset READ canReset NOTIFY serverChanged)
  // The join code, its link (null without one), the failure text (empty
  // without one) and the busy flag of the code's load.
  Q_PROPERTY(QVariant code READ codeValue NOTIFY codeChanged)
  Q_PROPERTY(QVariant link READ linkValue NOTIFY codeChanged)
  Q_PROPERTY(QString error READ error NOTIFY codeChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY codeChanged)
  // The limited links ("key", "code", "limits", "deletable"), and whether
  // their first load has ended.
  Q_PROPERTY(QAbstractItemModel* limited READ limited CONSTANT)
  Q_PROPERTY(bool limitedLoaded READ limitedLoaded NOTIFY limitedChanged)

 public:
  explicit InvitesModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QString serverName() const;
  [[nodiscard]] bool allowed() const;
  [[nodiscard]] bool canReset() const;
  [[nodiscard]] QVariant codeValue() const;
  [[nodiscard]] QVariant linkValue() const;
  [[nodiscard]] QString error() const { return _error; }
  [[nodiscard]] bool busy() const { return _busy; }
  [[nodiscard]] RowModel* limited() { return &_limited; }
  [[nodiscard]] bool limitedLoaded() const { return _limitedLoaded; }

  // Makes a new join code in place of the old one (Manage server).
  Q_INVOKABLE void reset();
  // Asks for the limited links again.
  Q_INVOKABLE void reloadLimited();
  // A limited link with these limits (0 = never / no limit), then copied.
  Q_INVOKABLE void create(quint32 seconds, quint32 uses);
  Q_INVOKABLE void remove(const QString& code);
  // Puts `text` on the clipboard and tells "<label> copied".
  Q_INVOKABLE void copy(const QString& text, const QString& label);
  // Copies a limited link's join link, or its bare code without one.
  Q_INVOKABLE void copyInvite(const QString& code);

 Q_SIGNALS:
  void stateChanged();
  void serverChanged();
  void codeChanged();
  void limitedChanged();
  void notice(const QString& text);
  void failed(const QString& text);

 private:
  void _load(bool fresh);
  void _showLimited(const QList<UiInvite>& invites);

  QPointer<AppState> _state;
  std::optional<qint64> _server;
  std::optional<QString> _code;
  QString _error;
  bool _busy = false;
  RowModel _limited;
  bool _limitedLoaded = false;
  int _limitedAsked = 0;
};

class NewInviteDraft : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The labels offered, in order.
  Q_PROPERTY(QStringList expiryLabels READ expiryLabels CONSTANT)
  Q_PROPERTY(QStringList useLabels READ useLabels CONSTANT)
  Q_PROPERTY(int expiry READ expiry WRITE setExpiry NOTIFY changed)
  Q_PROPERTY(int uses READ uses WRITE setUses NOTIFY changed)
  Q_PROPERTY(quint32 seconds READ seconds NOTIFY changed)
  Q_PROPERTY(quint32 maxUses READ maxUses NOTIFY changed)
  Q_PROPERTY(bool creatable READ creatable NOTIFY changed)

 public:
  explicit NewInviteDraft(QObject* parent = nullptr);

  [[nodiscard]] static QStringList expiryLabels();
  [[nodiscard]] static QStringList useLabels();
  [[nodiscard]] int expiry() const { return _expiry; }
  void setExpiry(int index);
  [[nodiscard]] int uses() const { return _uses; }
  void setUses(int index);
  [[nodiscard]] quint32 seconds() const;
  [[nodiscard]] quint32 maxUses() const;
  [[nodiscard]] bool creatable() const;

 Q_SIGNALS:
  void changed();

 private:
  int _expiry;
  int _uses;
};

}  // namespace vel::app
