// HomeLayout: what the signed-in shell shows at a width. From the width and
// the selection it decides the layout (phone below 700, wide from 1150),
// the conversation column (from 900, in the messages context), what the
// centre pane shows and its key, the member column or drawer, the phone's
// full-screen chat page and the three status banners with their texts. It
// also hands on AppState's one-shot notice exactly once.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/state/app_state.hpp"

namespace vel::app {

// The messages context: not home, and no server or a group chat selected.
[[nodiscard]] bool inMessages(const AppState& state);

class HomeLayout : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY widthChanged)
  Q_PROPERTY(bool showMembers READ showMembers WRITE setShowMembers NOTIFY showMembersChanged)
  Q_PROPERTY(bool phone READ phone NOTIFY layoutChanged)
  Q_PROPERTY(bool wide READ wide NOTIFY layoutChanged)
  Q_PROPERTY(bool inMessages READ inMessagesNow NOTIFY layoutChanged)
  Q_PROPERTY(bool conversationColumn READ conversationColumn NOTIFY layoutChanged)
  Q_PROPERTY(QString centre READ centre NOTIFY layoutChanged)
  Q_PROPERTY(QString centreKey READ centreKey NOTIFY layoutChanged)
  Q_PROPERTY(bool memberColumn READ memberColumn NOTIFY layoutChanged)
  Q_PROPERTY(bool memberDrawer READ memberDrawer NOTIFY layoutChanged)
  Q_PROPERTY(bool membersAction READ membersAction NOTIFY layoutChanged)
  Q_PROPERTY(bool phoneChat READ phoneChat NOTIFY layoutChanged)
  Q_PROPERTY(bool reconnectingBanner READ reconnectingBanner NOTIFY bannersChanged)
  Q_PROPERTY(bool oldServerBanner READ oldServerBanner NOTIFY bannersChanged)
  Q_PROPERTY(bool updateBanner READ updateBanner NOTIFY bannersChanged)
  Q_PROPERTY(QString updateText READ updateText NOTIFY bannersChanged)

 public:
  static constexpr qreal kPhoneBelow = 700;
  static constexpr qreal kConversationColumnFrom = 900;
  static constexpr qreal kWideFrom = 1150;

  // The selection as the layout reads it.
  struct Selection {
    bool homeOpen = false;
    bool server = false;  // a server (space or group chat) is selected
    bool group = false;   // … and it is a group chat
    bool peer = false;    // a direct-message peer is selected
    bool chatOpen = false;
    bool friends = false;  // the friends page was chosen
  };

  // What the shell shows for one width and selection.
  struct Layout {
    bool phone = false;
    bool wide = false;
    bool inMessages = false;
    bool conversationColumn = false;
    // "conversations" (the conversation list fills the centre) or "chat".
    QString centre;
    bool memberColumn = false;
    bool memberDrawer = false;
    bool membersAction = false;
    bool phoneChat = false;
    bool operator==(const Layout&) const = default;
  };

  [[nodiscard]] static Layout decide(qreal width, const Selection& selection, bool showMembers);
  // "Downloading Veyra 1.2… 46%" while a download runs, else the offer.
  [[nodiscard]] static QString updateTextFor(const QString& version,
                                             std::optional<double> progress);
  // The download's percent: progress × 100, halves away from zero.
  [[nodiscard]] static int percentOf(double progress);

  explicit HomeLayout(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] qreal width() const { return _width; }
  void setWidth(qreal width);
  [[nodiscard]] bool showMembers() const { return _showMembers; }
  void setShowMembers(bool on);

  [[nodiscard]] const Layout& layout() const { return _layout; }
  [[nodiscard]] bool phone() const { return _layout.phone; }
  [[nodiscard]] bool wide() const { return _layout.wide; }
  [[nodiscard]] bool inMessagesNow() const { return _layout.inMessages; }
  [[nodiscard]] bool conversationColumn() const { return _layout.conversationColumn; }
  [[nodiscard]] QString centre() const { return _layout.centre; }
  [[nodiscard]] QString centreKey() const { return _centreKey; }
  [[nodiscard]] bool memberColumn() const { return _layout.memberColumn; }
  [[nodiscard]] bool memberDrawer() const { return _layout.memberDrawer; }
  [[nodiscard]] bool membersAction() const { return _layout.membersAction; }
  [[nodiscard]] bool phoneChat() const { return _layout.phoneChat; }
  [[nodiscard]] bool reconnectingBanner() const { return _reconnecting; }
  [[nodiscard]] bool oldServerBanner() const { return _oldServer; }
  [[nodiscard]] bool updateBanner() const { return !_updateText.isEmpty(); }
  [[nodiscard]] QString updateText() const { return _updateText; }

 Q_SIGNALS:
  void stateChanged();
  void widthChanged();
  void showMembersChanged();
  void layoutChanged();
  void bannersChanged();
  // AppState's pending notice, taken once; delivered after the change that
  // set it has been handled (queued), for the screen to toast.
  void notice(const QString& text);

 private:
  void _relayout();
  void _rebanner();
  void _takeNotice();

  QPointer<AppState> _state;
  QMetaObject::Connection _connections[5];
  qreal _width = 0;
  bool _showMembers = true;
  Layout _layout;
  QString _centreKey;
  bool _reconnecting = false;
  bool _oldServer = false;
  QString _updateText;
};

}  // namespace vel::app
