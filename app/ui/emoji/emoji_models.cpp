/*
 * Feeds the emoji pickers and the emoji settings page from the state's per-server lists, and
 * carries out adding and deleting. Both models rebuild their rows whenever the state reports a
 * change, so results reach the page through a reload rather than by editing rows here. An add has
 * two stages: pickPicture stores prepared bytes, then add takes them and runs upload, creation and
 * reload in turn. These steps are chained futures continued in the UI context, and PendingCall
 * wraps them for the caller.
 */
#include "app/ui/emoji/emoji_models.hpp"

#include <QFileDialog>
#include <QPromise>
#include <QTimer>
#include <memory>

#include "app/services/async.hpp"
#include "app/services/media.hpp"

namespace vel::app {

namespace emoji {

// Built on the first call and shared afterwards. The line breaks here are not the picker's rows:
// thirteen lines of seven and one of five make 96, which fills twelve rows of eight.
const QStringList& builtIn() {
  static const QStringList kList{
      u"👍"_qs,    u"👎"_qs,    u"❤️"_qs, u"🧡"_qs, u"💛"_qs,    u"💚"_qs,      u"💙"_qs,
      u"💜"_qs,    u"🖤"_qs, u"🤍"_qs,   u"😀"_qs,    u"😃"_qs,    u"😄"_qs,      u"😁"_qs,
      u"😆"_qs,    u"😅"_qs,    u"😂"_qs,      u"🤣"_qs, u"😊"_qs,    u"😇"_qs,      u"🙂"_qs,
      u"😉"_qs,    u"😍"_qs,    u"🥰"_qs,   u"😘"_qs,    u"😋"_qs,    u"😛"_qs,      u"😜"_qs,
      u"🤪"_qs, u"🤔"_qs, u"🤨"_qs,   u"😐"_qs,    u"😑"_qs,    u"😶"_qs,      u"🙄"_qs,
      u"😏"_qs,    u"😬"_qs,    u"😌"_qs,      u"😔"_qs,    u"😪"_qs,    u"😴"_qs,      u"😷"_qs,
      u"🤒"_qs, u"🤯"_qs, u"🥳"_qs,   u"😎"_qs,    u"🤓"_qs, u"😕"_qs,      u"😟"_qs,
      u"😮"_qs,    u"😲"_qs,    u"😳"_qs,      u"🥺"_qs, u"😢"_qs,    u"😭"_qs,      u"😱"_qs,
      u"😤"_qs,    u"😡"_qs,    u"🤬"_qs,   u"💀"_qs,    u"👻"_qs,    u"👽"_qs,      u"🤖"_qs,
      u"💩"_qs,    u"🙌"_qs,    u"👏"_qs,      u"🙏"_qs,    u"🤝"_qs, u"✌️"_qs, u"🤞"_qs,
      u"🤟"_qs, u"👌"_qs,    u"👀"_qs,      u"💪"_qs,    u"🔥"_qs,    u"✨"_qs,      u"⭐"_qs,
      u"🎉"_qs,    u"🎊"_qs,    u"💯"_qs,      u"✅"_qs,    u"❌"_qs,    u"❓"_qs,      u"❗"_qs,
      u"⚡"_qs,    u"💡"_qs,    u"📌"_qs,      u"🚀"_qs,    u"🏆"_qs,    u"🎮"_qs,      u"🍕"_qs,
      u"☕"_qs,    u"🍺"_qs,    u"🎵"_qs,      u"📷"_qs,    u"💬"_qs,
  };
  return kList;
}

// The limit itself is excluded: a GIF of 512,000 bytes is kept, one of 512,001 is not.
bool keptAsIs(const QByteArray& bytes) {
  return bytes.size() > 6 && bytes.startsWith("GIF") && bytes.size() < kGifKeptBelow;
}

// The size has no effect on a kept GIF, which goes up with its own dimensions.
QFuture<QByteArray> prepared(const QByteArray& bytes, int size) {
  if (keptAsIs(bytes))
    return doneFuture(bytes);
  return squareImage(bytes, size);
}

// Emoji and stickers arrive in one list and are split by their flag, so an entry lands in exactly
// one of the two results. An emoji named "cat" gets the label ":cat:".
QList<QVariantMap> rowsOf(const QList<UiEmoji>& list, bool stickers) {
  QList<QVariantMap> rows;
  for (const UiEmoji& e : list) {
    if (e.sticker != stickers)
      continue;
    rows.append({{QStringLiteral("key"), QString::number(e.id)},
                 {QStringLiteral("id"), e.id},
                 {QStringLiteral("name"), e.name},
                 {QStringLiteral("label"), stickers ? e.name : QStringLiteral(":%1:").arg(e.name)},
                 {QStringLiteral("media"), e.media}});
  }
  return rows;
}

QString addedNotice(const QString& name, bool sticker) {
  return sticker ? QStringLiteral("Sticker added") : QStringLiteral("Emoji added: :%1:").arg(name);
}

}  // namespace emoji

namespace {

// A call that fails with `why` once the caller has had the chance to listen.
PendingCall* refused(QObject* context, const QString& why) {
  // Shared because a QPromise cannot be copied and the timer's callback must keep it alive: a
  // promise destroyed before it finishes cancels its future.
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> future = promise->future();
  QTimer::singleShot(0, uiContext(), [promise, why] {
    promise->setException(std::make_exception_ptr(VelException(why)));
    promise->finish();
  });
  return PendingCall::track(std::move(future), context);
}

// The platform's image chooser.
QFuture<std::optional<QString>> chooseImage() {
  // This call returns only once the dialog has closed, so the future handed back is already
  // finished. Cancelling gives an empty path, which becomes none.
  const QString path =
      QFileDialog::getOpenFileName(nullptr, QStringLiteral("Choose a picture"), {},
                                   QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp)"));
  return doneFuture(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
}

}  // namespace

// ----------------------------------------------------------------- EmojiList

EmojiList::EmojiList(QObject* parent) : QObject(parent) {}

// The old connection is cut first, so a former state no longer refreshes this list. The refresh at
// the end is needed because the signal reports only later changes.
void EmojiList::setState(AppState* state) {
  if (state == _state)
    return;
  disconnect(_changed);
  _state = state;
  if (_state)
    _changed = connect(_state, &AppState::changed, this, &EmojiList::_refresh);
  Q_EMIT inputsChanged();
  _refresh();
}

void EmojiList::setServer(const QVariant& server) {
  const auto id = idFrom(server);
  if (id == _server)
    return;
  _server = id;
  Q_EMIT inputsChanged();
  _refresh();
}

void EmojiList::setStickers(bool stickers) {
  if (stickers == _stickers)
    return;
  _stickers = stickers;
  Q_EMIT inputsChanged();
  _refresh();
}

// Without a state or a server the list stays empty, which clears rows left from an earlier
// selection.
void EmojiList::_refresh() {
  QList<UiEmoji> list;
  if (_state && _server)
    list = _state->emojis().value(*_server);
  const int before = _rows.count();
  _rows.assign(emoji::rowsOf(list, _stickers));
  // Only empty to empty stays silent. Going from 3 rows to 3 is still announced, since names or
  // pictures may differ at the same count.
  if (before != _rows.count() || before > 0)
    Q_EMIT updated();
}

// -------------------------------------------------------- EmojiSettingsModel

EmojiSettingsModel::EmojiSettingsModel(QObject* parent) : QObject(parent), _picker(chooseImage) {}

void EmojiSettingsModel::setState(AppState* state) {
  if (state == _state)
    return;
  disconnect(_changed);
  _state = state;
  if (_state)
    _changed = connect(_state, &AppState::changed, this, &EmojiSettingsModel::_refresh);
  Q_EMIT stateChanged();
  _refresh();
}

bool EmojiSettingsModel::canManage() const {
  return _state && _server && _state->can(kManageServer);
}

// The server is copied from the state here, and the other methods work with this copy. The signal
// goes out even when the rows are the same, because the server and the right to manage are
// announced through it too.
void EmojiSettingsModel::_refresh() {
  _server = _state ? _state->serverId() : std::nullopt;
  const QList<UiEmoji> list =
      _state && _server ? _state->emojis().value(*_server) : QList<UiEmoji>();
  _emoji.assign(emoji::rowsOf(list, false));
  _stickers.assign(emoji::rowsOf(list, true));
  Q_EMIT updated();
}

void EmojiSettingsModel::_setBusy(bool busy) {
  if (busy == _busy)
    return;
  _busy = busy;
  Q_EMIT busyChanged();
}

void EmojiSettingsModel::load() {
  if (_usable() && _server)
    (void)_state->loadEmojis(*_server);
}

// The server's id is captured at the start, so the reload asks for the same server even if the
// selection changes while the delete runs.
PendingCall* EmojiSettingsModel::remove(const QVariant& id) {
  const auto entry = idFrom(id);
  if (!_usable() || !_server || !entry)
    return refused(this, QStringLiteral("No server is selected"));
  const qint64 server = *_server;
  QPointer<AppState> state = _state;
  // Unwrapping makes the call last until the reload has ended. A failed delete skips the reload
  // and fails the call.
  QFuture<void> done =
      _state->core()
          .deleteEmoji(server, *entry)
          .then(uiContext(), guarded(_state, [state, server] { return state->loadEmojis(server); }))
          .unwrap();
  return PendingCall::track(std::move(done), this);
}

PendingCall* EmojiSettingsModel::pickPicture(bool sticker) {
  // Dropped before the chooser opens, so that cancelling or a failure does not leave an earlier
  // picture for the next add.
  _picked.reset();
  const int size = sticker ? emoji::kStickerSize : emoji::kEmojiSize;
  QPointer<EmojiSettingsModel> self(this);
  QFuture<bool> done =
      pickPictureFile(_picker)
          .then(
              uiContext(),
              [size](const std::optional<QByteArray>& bytes) -> QFuture<std::optional<QByteArray>> {
                // No choice is passed on as an empty value, so the call ends with false instead of
                // an error.
                if (!bytes)
                  return doneFuture(std::optional<QByteArray>());
                return emoji::prepared(*bytes, size).then([](const QByteArray& out) {
                  return std::optional<QByteArray>(out);
                });
              })
          .unwrap()
          .then(uiContext(), guarded(this, [self](const std::optional<QByteArray>& bytes) {
                  self->_picked = bytes;
                  return bytes.has_value();
                }));
  return PendingCall::track(std::move(done), this, [](bool picked) { return QVariant(picked); });
}

// The order is fixed by what each step needs: the upload yields the media that the new entry
// names, and the reload must follow the entry to show it.
QFuture<QString> EmojiSettingsModel::addPicture(const QByteArray& bytes, const QString& name,
                                                bool sticker) {
  if (!_usable() || !_server)
    return failedFuture<QString>(VelException(QStringLiteral("No server is selected")));
  const qint64 server = *_server;
  const QString trimmed = name.trimmed();
  QPointer<AppState> state = _state;
  QPointer<EmojiSettingsModel> self(this);
  // Set only after the checks above, because their early return never reaches the step that clears
  // it.
  _setBusy(true);
  // The model may be gone by the time the upload ends, hence the check on the guarded pointer.
  const auto finish = [self] {
    if (self)
      self->_setBusy(false);
  };
  QFuture<QString> done =
      _state->uploadImage(bytes)
          .then(uiContext(), guarded(_state,
                                     [state, server, trimmed, sticker](const QString& media) {
                                       return state->core().addEmoji(server, trimmed, media,
                                                                     sticker);
                                     }))
          .unwrap()
          .then(uiContext(), guarded(_state, [state, server] { return state->loadEmojis(server); }))
          .unwrap()
          .then(uiContext(), [trimmed, sticker] { return emoji::addedNotice(trimmed, sticker); });
  // Taking the future itself rather than its value lets this step run after a failure as well.
  done.then(uiContext(), [finish](QFuture<QString>) { finish(); });
  return done;
}

PendingCall* EmojiSettingsModel::add(const QString& name, bool sticker) {
  if (!_picked)
    return refused(this, QStringLiteral("No picture is chosen"));
  // Copied out before the reset, so one picked picture serves one add. After a failed add a
  // picture has to be picked again.
  const QByteArray bytes = *_picked;
  _picked.reset();
  return PendingCall::track(addPicture(bytes, name, sticker), this,
                            [](const QString& notice) { return QVariant(notice); });
}

}  // namespace vel::app
