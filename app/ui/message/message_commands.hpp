// MessageCommands: what one message's toolbar and action sheet do, on top of
// the rights MessageActions decides for it: toggling the user's reaction,
// pinning, deleting, copying the text and handing the item to the composer.
// Each operation checks the right it needs again, so a row that lags behind
// a change of rights cannot send what the user may no longer do.
#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/state/future.hpp"
#include "app/ui/chat/chat_models.hpp"

namespace vel::app {

class MessageCommands : public MessageActions {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit MessageCommands(QObject* parent = nullptr) : MessageActions(parent) {}

  // Toggles the user's reaction with the emoji: on, unless the user's own
  // reaction with it is there already.
  Q_INVOKABLE vel::app::PendingCall* react(const QString& emoji);
  // A tap on option `option` of the item's poll: sends the user's new
  // choice (all of it; an empty one withdraws the vote).
  Q_INVOKABLE vel::app::PendingCall* toggleOption(int option);
  // Answers the item's event with "yes", "maybe" or "no".
  Q_INVOKABLE vel::app::PendingCall* answer(const QString& answer);
  // Plays cell 0-8 of the item's game, when it is the user's to play.
  Q_INVOKABLE vel::app::PendingCall* play(int cell);
  // Pins the item, or unpins it when it is pinned; succeeds with the notice
  // "Pinned" or "Unpinned".
  Q_INVOKABLE vel::app::PendingCall* togglePin();
  // Deletes the item for everyone (the caller has asked the user first).
  Q_INVOKABLE vel::app::PendingCall* deleteItem();
  // Puts the item's text on the clipboard; false when there is none.
  Q_INVOKABLE bool copyText() const;
  // The item as the composer's reply and edit and the forwarding take it:
  // the fields of its row (attachments, author, webhook name …) with "key"
  // the item's key, "rowKey" the row's, "from", "body" (absent when the
  // item has none) and "serverId" (null outside a space). Empty when the
  // item is gone.
  Q_INVOKABLE QVariantMap composerItem() const;

  // Where a control message about the item goes: the view's channel or its
  // direct peer.
  struct Target {
    std::optional<qint64> channel;
    std::optional<qint64> dm;
  };

 private:
  // What an operation acts on: the state, the item and the view's
  // conversation. `refused` is set instead (to a call that fails with the
  // reason) when the user is signed out, the item is gone, or `allowed` is
  // false.
  struct Acting {
    AppState* state = nullptr;
    Target target;
    const content::Item* item = nullptr;
    PendingCall* refused = nullptr;
  };
  [[nodiscard]] Acting _acting(bool allowed);

  // The state, the item and the view's conversation while the item is here
  // and the user is signed in; else the refusal to answer with.
  [[nodiscard]] const content::Item* _current(AppState** state, Target* target,
                                              QString* refusal) const;
};

}  // namespace vel::app
