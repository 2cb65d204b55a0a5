/*
 * Carries out what the user does to one message. The operations that change something share a
 * path: _acting checks the sign-in, the item, the conversation and the right, the operation then
 * checks the item's own content, and the change goes out through the state to the view's channel
 * or direct peer. A refusal has the same form as a send, a PendingCall, so callers handle one kind
 * of result. Copying and composerItem only read the item from the view.
 */
#include "app/ui/message/message_commands.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QPromise>
#include <QTimer>
#include <memory>

#include "app/content/content.hpp"
#include "app/services/async.hpp"
#include "app/ui/message/card_rules.hpp"

namespace vel::app {

namespace {

// An invalid or null variant and one that does not convert to a number all give no id, while 0
// counts as an id.
std::optional<qint64> idOf(const QVariant& value) {
  if (!value.isValid() || value.isNull())
    return std::nullopt;
  bool ok = false;
  const qint64 id = value.toLongLong(&ok);
  return ok ? std::optional<qint64>(id) : std::nullopt;
}

// A call that fails with `why` once the caller has had the chance to listen
// (a future that is already done would answer before QML connects).
PendingCall* refuse(QObject* context, const QString& why) {
  // QPromise can only be moved, so a shared pointer lets the timer's lambda hold it; that also
  // keeps the promise alive until it is finished.
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> future = promise->future();
  QTimer::singleShot(0, uiContext(), [promise, why] {
    promise->setException(std::make_exception_ptr(VelException(why)));
    promise->finish();
  });
  return PendingCall::track(std::move(future), context);
}

const QString kGone = QStringLiteral("This message is no longer here");
const QString kNotAllowed = QStringLiteral("You can't do that with this message");

}  // namespace

const content::Item* MessageCommands::_current(AppState** state, Target* target,
                                               QString* refusal) const {
  ChatItems* view = items();
  AppState* s = view != nullptr ? view->state() : nullptr;
  if (s == nullptr || s->signedOut()) {
    *refusal = QStringLiteral("You are signed out");
    return nullptr;
  }
  // The pointer is borrowed from the view, so the operations use it at once and do not store it.
  const content::Item* item = view->item(itemKey());
  if (item == nullptr) {
    *refusal = kGone;
    return nullptr;
  }
  *state = s;
  // The peer is asked for only without a channel, so a successful return leaves exactly one of the
  // two set.
  target->channel = idOf(view->channel());
  target->dm = target->channel ? std::nullopt : idOf(view->peer());
  if (!target->channel && !target->dm) {
    *refusal = kGone;
    return nullptr;
  }
  return item;
}

MessageCommands::Acting MessageCommands::_acting(bool allowed) {
  Acting acting;
  QString refusal;
  acting.item = _current(&acting.state, &acting.target, &refusal);
  // A missing item is reported before a missing right. Callers must return `refused` before they
  // touch `item`, which may be null then.
  if (acting.item == nullptr)
    acting.refused = refuse(this, refusal);
  else if (!allowed)
    acting.refused = refuse(this, kNotAllowed);
  return acting;
}

PendingCall* MessageCommands::react(const QString& emoji) {
  const Acting acting = _acting(rights().reactions && !emoji.isEmpty());
  if (acting.refused != nullptr)
    return acting.refused;
  const content::Item& item = *acting.item;
  // Whether the tap adds or removes the reaction is read from the item as it is now, not passed in
  // by the caller.
  const bool on = chat::reactionTurnsOn(item, emoji, acting.state->myId());
  return PendingCall::track(acting.state->sendRaw(content::reaction(item.key, emoji, on),
                                                  acting.target.channel, acting.target.dm),
                            this);
}

PendingCall* MessageCommands::toggleOption(int option) {
  const Acting acting = _acting(rights().canAct);
  if (acting.refused != nullptr)
    return acting.refused;
  const content::Item& item = *acting.item;
  // The right to act says nothing about the kind of item, so the poll has to be there and the
  // option within its list.
  if (!item.poll || option < 0 || option >= item.poll->options.size())
    return refuse(this, kNotAllowed);
  const QList<int> chosen =
      cards::toggledChoice(item.poll->votes.value(acting.state->myId()), option, item.poll->multi);
  return PendingCall::track(acting.state->sendRaw(content::voteMessage(item.key, chosen),
                                                  acting.target.channel, acting.target.dm),
                            this);
}

PendingCall* MessageCommands::answer(const QString& answer) {
  // An unknown answer is refused like a missing right, so no other word reaches the conversation.
  const bool known = answer == QLatin1String("yes") || answer == QLatin1String("maybe") ||
                     answer == QLatin1String("no");
  const Acting acting = _acting(rights().canAct && known);
  if (acting.refused != nullptr)
    return acting.refused;
  const content::Item& item = *acting.item;
  if (!item.event)
    return refuse(this, kNotAllowed);
  return PendingCall::track(acting.state->sendRaw(content::rsvpMessage(item.key, answer),
                                                  acting.target.channel, acting.target.dm),
                            this);
}

PendingCall* MessageCommands::play(int cell) {
  const Acting acting = _acting(rights().canAct);
  if (acting.refused != nullptr)
    return acting.refused;
  const content::Item& item = *acting.item;
  // The game's own rules are asked again at the tap, since the board may have changed after the
  // row was drawn.
  if (!item.game || !item.game->canMove(acting.state->myId(), cell))
    return refuse(this, kNotAllowed);
  return PendingCall::track(acting.state->sendRaw(content::gameMove(item.key, cell),
                                                  acting.target.channel, acting.target.dm),
                            this);
}

PendingCall* MessageCommands::togglePin() {
  const Acting acting = _acting(rights().pin);
  if (acting.refused != nullptr)
    return acting.refused;
  const content::Item& item = *acting.item;
  const Target& target = acting.target;
  const bool on = !rights().isPinned;
  QFuture<void> done;
  // In a channel the pin is set by the item's id, so an item without one is refused; in a direct
  // conversation it is a control message that names the item by its key.
  if (target.channel) {
    if (!item.id)
      return refuse(this, kNotAllowed);
    done = acting.state->setPinned(*target.channel, *item.id, on);
  } else {
    done = acting.state->sendRaw(content::pinMessage(item.key, on), std::nullopt, target.dm);
  }
  // The continuation runs in the UI context and is skipped when the send fails, so the notice
  // appears only after success and a failure passes through to the call.
  QFuture<QString> notice = done.then(
      uiContext(), [on] { return on ? QStringLiteral("Pinned") : QStringLiteral("Unpinned"); });
  return PendingCall::track(std::move(notice), this,
                            [](const QString& text) { return QVariant(text); });
}

PendingCall* MessageCommands::deleteItem() {
  const Acting acting = _acting(rights().remove);
  if (acting.refused != nullptr)
    return acting.refused;
  return PendingCall::track(
      acting.state->deleteItem(acting.target.channel, acting.target.dm, *acting.item), this);
}

bool MessageCommands::copyText() const {
  const ChatItems* view = items();
  const content::Item* item = view != nullptr ? view->item(itemKey()) : nullptr;
  // An item without text leaves the clipboard's content as it was.
  if (item == nullptr || !item->body || item->body->isEmpty())
    return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr)
    return false;
  clipboard->setText(*item->body);
  return true;
}

QVariantMap MessageCommands::composerItem() const {
  ChatItems* view = items();
  const content::Item* item = view != nullptr ? view->item(itemKey()) : nullptr;
  if (item == nullptr)
    return {};
  // The item's row as the view shows it, under the item's own key (a row
  // of an item shown twice has a key of its own).
  QVariantMap map = view->rowOfItem(item->key);
  // The row's key has to be saved under "rowKey" before "key" is overwritten with the item's
  // below.
  if (!map.isEmpty())
    map.insert(QStringLiteral("rowKey"), map.value(QStringLiteral("key")));
  map.insert(QStringLiteral("key"), item->key);
  map.insert(QStringLiteral("from"), item->from);
  // The item's own text replaces whatever the row shows as its body; without one the row's entry
  // is taken out, so it cannot pass for the message's text.
  if (item->body)
    map.insert(QStringLiteral("body"), *item->body);
  else
    map.remove(QStringLiteral("body"));
  map.insert(QStringLiteral("serverId"), view->server());
  return map;
}

}  // namespace vel::app
