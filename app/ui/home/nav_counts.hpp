// NavCounts: the figures of the rail and of the phone's tab bar, and the
// spaces they are shown for. They are summed again when a count, the
// friends or the moments change, and the spaces read again when the servers
// change; other events leave them alone. The messages count sums the unread direct
// messages, the unread channels of every group chat and the incoming friend
// requests; a space's count sums its channels' unread counts; the moments
// dot lights when a friend's moments entry is unseen.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtGlobal>

#include <QtQml/qqmlregistration.h>

#include "app/state/app_state.hpp"

namespace vel::app {

class NavCounts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(int messages READ messages NOTIFY countsChanged)
  Q_PROPERTY(int friends READ friends NOTIFY countsChanged)
  Q_PROPERTY(bool momentsDot READ momentsDot NOTIFY countsChanged)
  Q_PROPERTY(int spacesTotal READ spacesTotal NOTIFY countsChanged)
  // The unread sum of each space, keyed by the space's id as text.
  Q_PROPERTY(QVariantMap spaceCounts READ spaceCounts NOTIFY countsChanged)
  // The spaces (servers that are not group chats) in the server order.
  Q_PROPERTY(QAbstractItemModel* spaces READ spaces CONSTANT)
  Q_PROPERTY(bool hasSpaces READ hasSpaces NOTIFY countsChanged)
  // Which fixed destinations show as selected.
  Q_PROPERTY(bool homeSelected READ homeSelected NOTIFY selectionChanged)
  Q_PROPERTY(bool inMessages READ inMessagesNow NOTIFY selectionChanged)
  Q_PROPERTY(bool messagesSelected READ messagesSelected NOTIFY selectionChanged)
  Q_PROPERTY(bool friendsSelected READ friendsSelected NOTIFY selectionChanged)

 public:
  // The selection as the rail reads it.
  struct RailInput {
    bool homeOpen = false;
    bool server = false;  // a server (space or group chat) is selected
    bool group = false;   // … and it is a group chat
    bool friendsOpen = false;
  };
  // What choosing Messages does: nothing when already there; leave a space
  // or home for the messages context; or leave the friends page for the
  // conversations.
  enum class MessagesTap { nothing, dropServer, closeFriends };
  // The rail's fixed destinations for a selection. The friends page selects
  // both Friends and Messages; Messages then leads back to the conversations.
  struct Rail {
    bool home = false;
    bool messages = false;
    bool friends = false;
    MessagesTap messagesTap = MessagesTap::nothing;
    bool operator==(const Rail&) const = default;
  };
  [[nodiscard]] static Rail railFor(const RailInput& in);

  [[nodiscard]] static int spaceUnread(const UiServer& server, const QHash<qint64, int>& unread);
  [[nodiscard]] static int messagesCount(const QHash<qint64, int>& unreadDm,
                                         const QList<UiServer>& groups,
                                         const QHash<qint64, int>& unread, int incomingRequests);

  explicit NavCounts(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] int messages() const { return _messages; }
  [[nodiscard]] int friends() const { return _friends; }
  [[nodiscard]] bool momentsDot() const { return _momentsDot; }
  [[nodiscard]] int spacesTotal() const { return _spacesTotal; }
  [[nodiscard]] QVariantMap spaceCounts() const { return _spaceCounts; }
  [[nodiscard]] QAbstractItemModel* spaces() { return &_spaces; }
  [[nodiscard]] bool hasSpaces() const { return _spaces.rowCount() > 0; }
  [[nodiscard]] bool homeSelected() const { return _rail.home; }
  [[nodiscard]] bool inMessagesNow() const { return _inMessages; }
  [[nodiscard]] bool messagesSelected() const { return _rail.messages; }
  [[nodiscard]] bool friendsSelected() const { return _rail.friends; }
  // The rail's Messages entry chosen.
  Q_INVOKABLE void openMessages();
  // The unread sum of one space (0 for an unknown id).
  Q_INVOKABLE int unreadOfSpace(qint64 server) const;

 Q_SIGNALS:
  void stateChanged();
  void countsChanged();
  void selectionChanged();

 private:
  // Reads the spaces and the channels the counts sum from the servers.
  void _respace();
  void _recount();
  void _reselect();

  QPointer<AppState> _state;
  QList<QMetaObject::Connection> _connections;
  ServerListModel _spaces{[](const UiServer& s) {
    return s.id;
  }};
  int _messages = 0;
  int _friends = 0;
  bool _momentsDot = false;
  int _spacesTotal = 0;
  QVariantMap _spaceCounts;
  QList<qint64> _groupChannels;
  QList<std::pair<qint64, QList<qint64>>> _spaceChannels;
  bool _hadSpaces = false;
  bool _inMessages = false;
  Rail _rail;
};

}  // namespace vel::app
