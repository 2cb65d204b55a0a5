/*
 * Turns the typed text into one finished message string and sends it to the conversation. A send
 * starts in the model, which copies its state into a ComposeInput. The free functions then run in
 * a fixed order: the mods' rewrite, the mention lookup, and the link card, the later two reading
 * the rewritten text. The waiting steps are chained futures continued on the UI context, so the
 * model may change or be destroyed before they finish. Reply, edit and attachments are therefore
 * cleared only once the state's send has succeeded.
 */
#include "app/ui/composer/composer_pipeline.hpp"

#include <QHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <exception>

#include "app/services/async.hpp"
#include "app/services/settings.hpp"
#include "app/state/future.hpp"
#include "app/state/records.hpp"
#include "app/ui/chat/chat_rules.hpp"
#include "app/ui/message/message_format.hpp"

namespace vel::app {

// The context is taken by value so that its text can be set here without touching the caller's
// copy. A message made only of attachments has empty text and skips the mods entirely.
QString rewriteForSend(const QString& trimmed, const ModEngine& mods, MsgCtx ctx) {
  if (trimmed.isEmpty())
    return trimmed;
  ctx.text = trimmed;
  return mods.onSend(trimmed, ctx);
}

// Handles are lower-cased on both sides before they are compared. With Ann as 5 and Bob as 9,
// "@bob @ANN @Bob" gives 9, 5. If two people's handles differ only in case, the later one in the
// list wins, because the insert replaces the earlier entry.
QList<qint64> mentionIds(const QString& text, const QList<UiMember>& people) {
  QHash<QString, qint64> byHandle;
  for (const UiMember& m : people)
    byHandle.insert(m.handle.toLower(), m.user);
  QList<qint64> ids;
  QSet<qint64> seen;
  for (auto it = format::mentionRe().globalMatch(text); it.hasNext();) {
    const auto found = byHandle.constFind(it.next().captured(1).toLower());
    if (found != byHandle.constEnd() && !seen.contains(*found)) {
      seen.insert(*found);
      ids.append(*found);
    }
  }
  return ids;
}

// Each way out yields a finished or finishing future, so the caller can chain on it without
// handling errors of its own.
QFuture<std::optional<content::LinkCard>> fetchLinkCard(const QString& text, bool allowed,
                                                        const LinkFetcher& fetcher, Clock& clock) {
  using Card = std::optional<content::LinkCard>;
  const std::optional<QString> link = content::firstLink(text);
  if (!link || !allowed || !fetcher)
    return doneFuture<Card>(std::nullopt);
  QFuture<Card> asked;
  // The fetcher is a caller-supplied function that may throw before it returns a future; that
  // counts as no card too.
  try {
    asked = fetcher(*link);
  } catch (...) {
    return doneFuture<Card>(std::nullopt);
  }
  // A failure or the time limit gives a message without a card.
  return withTimeout(std::move(asked), kLinkPreviewLimitMs, clock)
      .then(uiContext(), [](QFuture<Card> done) -> Card {
        // The continuation receives the future rather than its value, because a continuation
        // taking the value would be skipped on failure. Here result() rethrows the failure and the
        // catch turns it into no card.
        try {
          return done.result();
        } catch (...) {
          return std::nullopt;
        }
      });
}

content::LinkCard cardFromPreview(const UiLinkPreview& preview) {
  content::LinkCard card;
  card.url = preview.url;
  card.title = preview.title;
  card.description = preview.description;
  card.site = preview.site;
  card.image = preview.image;
  return card;
}

QFuture<QString> composeMessage(ComposeInput input, LinkFetcher fetcher,
                                std::shared_ptr<Clock> clock) {
  QString text;
  try {
    text = rewriteForSend(input.text, input.mods, input.modCtx);
  } catch (...) {
    // The exception is stored in a future instead of leaving this function, so a failing mod
    // reaches the caller by the same path as a failing send.
    QPromise<QString> promise;
    QFuture<QString> failed = promise.future();
    promise.start();
    promise.setException(std::current_exception());
    promise.finish();
    return failed;
  }
  const QList<qint64> mentions = mentionIds(text, input.mentionable);
  // An edit returns before the link lookup, so it never waits for a preview and carries no reply,
  // attachments or thread.
  if (input.editKey)
    return doneFuture(content::editMessage(*input.editKey, text, mentions));
  // This must be its own statement before the chaining below, which moves input away while the
  // fetch still reads previewsAllowed from it.
  auto card = fetchLinkCard(text, input.previewsAllowed, fetcher, *clock);
  // The clock was passed to the fetch only by reference; the captured shared pointer keeps it
  // alive until this continuation has run.
  return card.then(uiContext(), [input = std::move(input), text, mentions,
                                 clock](std::optional<content::LinkCard> link) {
    content::TextOptions options;
    options.replyTo = input.replyTo;
    options.mentions = mentions;
    options.attachments = input.attachments;
    options.link = std::move(link);
    options.thread = input.thread;
    return content::textMessage(text, options);
  });
}

// ---------------------------------------------------------------------------

namespace {

QVariant valueOf(const std::optional<qint64>& id) {
  return id ? QVariant::fromValue(*id) : QVariant();
}

// Goes through JSON text because the attachment's own JSON type and Qt's variants have no direct
// conversion here.
QVariant attachmentValue(const content::Attachment& a) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(a.toJson().dump())).toVariant();
}

// An attachment of its JSON form as QML hands it over; none for anything
// else.
std::optional<content::Attachment> attachmentFrom(const QVariantMap& map) {
  const QByteArray json = QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact);
  // With exceptions turned off, a parse error gives a discarded value, which is tested below.
  const auto parsed = content::Json::parse(json.toStdString(), nullptr, false);
  return parsed.is_discarded() ? std::nullopt : content::Attachment::fromJson(parsed);
}

}  // namespace

bool showsSendButton(bool editing, bool fieldEmpty, bool attachmentsPending) {
  return editing || !fieldEmpty || attachmentsPending;
}

ComposerModel::ComposerModel(QObject* parent) : QObject(parent) {}

void ComposerModel::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  Q_EMIT stateChanged();
}

QVariant ComposerModel::channelId() const {
  return valueOf(_channel);
}
void ComposerModel::setChannelId(const QVariant& id) {
  _setConversation(idFrom(id), _givenDm);
}
QVariant ComposerModel::dmPeer() const {
  return valueOf(_dm);
}
void ComposerModel::setDmPeer(const QVariant& id) {
  _setConversation(_givenChannel, idFrom(id));
}
// Both given ids are kept beside the resolved ones, so the order in which the two properties are
// set doesn't matter. With peer 7 and channel 3 given, the channel is used and the peer reads as
// none; clearing the channel later brings peer 7 back without it being set again.
void ComposerModel::_setConversation(std::optional<qint64> channel, std::optional<qint64> dm) {
  _givenChannel = channel;
  _givenDm = dm;
  const chat::Conversation here = chat::conversationOf(channel, dm);
  _channel = here.channel;
  _dm = here.peer;
  Q_EMIT configChanged();
}
QVariant ComposerModel::serverId() const {
  return valueOf(_server);
}
void ComposerModel::setServerId(const QVariant& id) {
  _server = idFrom(id);
  Q_EMIT configChanged();
}
QVariant ComposerModel::threadRoot() const {
  return _thread ? QVariant(*_thread) : QVariant();
}
void ComposerModel::setThreadRoot(const QVariant& key) {
  // An undefined value, a null and an empty string all mean no thread.
  if (key.isValid() && !key.isNull() && !key.toString().isEmpty())
    _thread = key.toString();
  else
    _thread.reset();
  Q_EMIT configChanged();
}

QVariant ComposerModel::replyTarget() const {
  if (!_reply)
    return {};
  return QVariantMap{{QStringLiteral("key"), _reply->key}, {QStringLiteral("from"), _reply->from}};
}
QVariant ComposerModel::editTarget() const {
  if (!_edit)
    return {};
  return QVariantMap{{QStringLiteral("key"), _edit->key}, {QStringLiteral("body"), _edit->body}};
}

QVariantList ComposerModel::attachments() const {
  QVariantList list;
  for (const content::Attachment& a : _attachments)
    list.append(attachmentValue(a));
  return list;
}

void ComposerModel::setUploading(bool on) {
  if (_uploading == on)
    return;
  _uploading = on;
  Q_EMIT busyChanged();
}

QString ComposerModel::banner() const {
  if (_edit)
    return QStringLiteral("Editing message");
  if (_reply)
    return QStringLiteral("Replying");
  return {};
}

// The reply is dropped before the signal goes out, so a handler never sees both targets set. The
// body is returned from the local copy, which stays valid even if a handler changes the edit
// target.
QString ComposerModel::edit(const QVariantMap& item) {
  Target t{item.value(QStringLiteral("key")).toString(),
           item.value(QStringLiteral("from")).toLongLong(),
           item.value(QStringLiteral("body")).toString()};
  _reply.reset();
  _edit = t;
  Q_EMIT targetChanged();
  _updateShowsSend();
  return t.body;
}

void ComposerModel::replyTo(const QVariantMap& item) {
  _edit.reset();
  _reply = Target{item.value(QStringLiteral("key")).toString(),
                  item.value(QStringLiteral("from")).toLongLong(),
                  {}};
  Q_EMIT targetChanged();
  _updateShowsSend();
}

// Ending a reply doesn't recompute the send button, since a reply plays no part in that decision.
bool ComposerModel::cancel() {
  if (_edit) {
    _edit.reset();
    Q_EMIT targetChanged();
    _updateShowsSend();
    return true;
  }
  if (_reply) {
    _reply.reset();
    Q_EMIT targetChanged();
  }
  return false;
}

void ComposerModel::setFieldEmpty(bool empty) {
  if (_fieldEmpty == empty)
    return;
  _fieldEmpty = empty;
  Q_EMIT fieldEmptyChanged();
  _updateShowsSend();
}

// Must run after each change to the edit target, the field's emptiness or the attachments. The
// signal is emitted only when the result differs: adding a second attachment, for example, changes
// nothing.
void ComposerModel::_updateShowsSend() {
  const bool shows = showsSendButton(_edit.has_value(), _fieldEmpty, !_attachments.isEmpty());
  if (shows == _showsSend)
    return;
  _showsSend = shows;
  Q_EMIT showsSendChanged();
}

void ComposerModel::addAttachment(const QVariantMap& attachment) {
  const auto a = attachmentFrom(attachment);
  if (!a)
    return;
  _attachments.append(*a);
  Q_EMIT attachmentsChanged();
  _updateShowsSend();
}

void ComposerModel::removeAttachment(int index) {
  if (index < 0 || index >= _attachments.size())
    return;
  _attachments.removeAt(index);
  Q_EMIT attachmentsChanged();
  _updateShowsSend();
}

// Reads the reply target but leaves it set, and builds the text without going through the mods or
// the mention lookup.
QString ComposerModel::stickerMessage(const QString& mediaId, const QString& name) const {
  content::TextOptions options;
  options.sticker = content::Sticker{mediaId, name};
  if (_reply)
    options.replyTo = _reply->key;
  options.thread = _thread;
  return content::textMessage(QString(), options);
}

QString ComposerModel::voiceMessage(const QVariantMap& attachment) const {
  const auto a = attachmentFrom(attachment);
  if (!a)
    return {};
  content::TextOptions options;
  options.attachments = {*a};
  options.thread = _thread;
  return content::textMessage(QString(), options);
}

// Without a state the input keeps its defaults: no mentionable people and a default mod engine.
ComposeInput ComposerModel::inputFor(const QString& trimmed) {
  ComposeInput in;
  in.text = trimmed;
  in.replyTo = _reply ? std::optional<QString>(_reply->key) : std::nullopt;
  in.editKey = _edit ? std::optional<QString>(_edit->key) : std::nullopt;
  in.thread = _thread;
  in.attachments = _attachments;
  in.modCtx.isDm = _dm.has_value();
  if (_state) {
    const Settings& settings = _state->composerSettings();
    in.mods = settings.engine();
    in.previewsAllowed = settings.linkPreviews() && !_state->serverTooOld();
    if (const auto ch = _state->channel())
      in.modCtx.channel = ch->name;
    // The server's name is given to the mods only for a channel, so a direct conversation has none
    // even while a server is open.
    if (_channel)
      if (const auto sv = _state->server())
        in.modCtx.server = sv->name;
    in.mentionable = _state->mentionable(_dm, _server);
  }
  return in;
}

PendingCall* ComposerModel::send(const QString& text) {
  const QString trimmed = text.trimmed();
  // White space alone isn't sent, but it passes when an attachment is pending, as empty text. The
  // sending flag blocks a second send until the first has settled.
  if ((trimmed.isEmpty() && _attachments.isEmpty()) || _sending || _uploading || !_state)
    return nullptr;
  _sending = true;
  Q_EMIT busyChanged();
  LinkFetcher fetcher = _fetcher;
  if (!fetcher) {
    QPointer<AppState> st = _state;
    fetcher = [st](const QString& url) -> QFuture<std::optional<content::LinkCard>> {
      if (!st)
        return doneFuture<std::optional<content::LinkCard>>(std::nullopt);
      // A failed preview needs no handling here: it skips this continuation and is turned into no
      // card by fetchLinkCard.
      return st->core().linkPreview(url).then(
          [](std::optional<UiLinkPreview> p) -> std::optional<content::LinkCard> {
            if (!p)
              return std::nullopt;
            return cardFromPreview(*p);
          });
    };
  }
  QPointer<ComposerModel> self(this);
  QPointer<AppState> st = _state;
  // The destination is copied now, so switching conversations while the link card is awaited
  // doesn't redirect the message.
  const std::optional<qint64> channel = _channel;
  const std::optional<qint64> dm = _dm;
  QFuture<QString> sent =
      ComposerPipeline(fetcher, _clock ? _clock : _state->composerClock())
          .compose(inputFor(trimmed))
          .then(uiContext(),
                [st, channel, dm](const QString& message) {
                  // The state may have been destroyed while the message was composed; the send
                  // then fails instead of using a dangling pointer.
                  if (!st)
                    return failedFuture<QString>(ContextGone(QStringLiteral("the state is gone")));
                  return st->sendRaw(message, channel, dm).then(uiContext(), [message] {
                    return message;
                  });
                })
          .unwrap();
  // The outcome is applied before the caller hears of it.
  QFuture<QString> settled = sent.then(uiContext(), [self, trimmed](QFuture<QString> f) {
    // If the model is gone, only its own updates are skipped; the outcome is still passed on
    // below.
    if (self) {
      self->_sending = false;
      try {
        // The future has already finished, so this doesn't block. It rethrows a stored failure,
        // which skips the clearing and leads to the catch.
        f.waitForFinished();
        self->_reply.reset();
        self->_edit.reset();
        self->_attachments.clear();
        Q_EMIT self->targetChanged();
        Q_EMIT self->attachmentsChanged();
        self->_updateShowsSend();
      } catch (...) {
        Q_EMIT self->restoreText(trimmed);
      }
      Q_EMIT self->busyChanged();
    }
    // On failure this throws again, so the returned call reports the error as well.
    return f.result();
  });
  return PendingCall::track(settled, this, [](const QString& m) { return QVariant(m); });
}

}  // namespace vel::app
