// The emoji and sticker pickers and the server's emoji settings: the 96
// built-in emoji, a server's own emoji or stickers as a list that follows
// the state, and the settings page's list, rights and add and delete with
// its busy flag. Pictures go up as they are when they are small GIFs (an
// animation stays one); any other picture is cut to its centred square at
// the emoji's or the sticker's size.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/state/app_state.hpp"
#include "app/state/future.hpp"
#include "app/ui/panes/row_model.hpp"

namespace vel::app {

namespace emoji {

// The sides of the squares an emoji and a sticker become.
inline constexpr int kEmojiSize = 96;
inline constexpr int kStickerSize = 320;
// A GIF smaller than this many bytes goes up unchanged.
inline constexpr qsizetype kGifKeptBelow = 512'001;

// The built-in emoji in the picker's order, in rows of eight.
[[nodiscard]] const QStringList& builtIn();
// Whether a picked file goes up unchanged: a GIF (more than 6 bytes, the
// first three "GIF") of fewer than 512,001 bytes.
[[nodiscard]] bool keptAsIs(const QByteArray& bytes);
// The bytes ready for upload: kept as they are, or the centred square
// scaled to size x size as PNG (fails when the picture cannot be read).
[[nodiscard]] QFuture<QByteArray> prepared(const QByteArray& bytes, int size);
// The rows of a server's list that are stickers (or that are not), in the
// server's order: "key" and "id" (the entry's id), "name", "label"
// (":name:" for an emoji, the name for a sticker) and "media".
[[nodiscard]] QList<QVariantMap> rowsOf(const QList<UiEmoji>& list, bool stickers);
// "Sticker added", or "Emoji added: :name:".
[[nodiscard]] QString addedNotice(const QString& name, bool sticker);

}  // namespace emoji

// A server's emoji (or its stickers) as the pickers show them, following
// the state's list as it loads and changes.
class EmojiList : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY inputsChanged)
  // The server's id, or null (a direct conversation: no list).
  Q_PROPERTY(QVariant server READ server WRITE setServer NOTIFY inputsChanged)
  Q_PROPERTY(bool stickers READ stickers WRITE setStickers NOTIFY inputsChanged)
  Q_PROPERTY(vel::app::RowModel* rows READ rows CONSTANT)
  Q_PROPERTY(int count READ count NOTIFY updated)
  Q_PROPERTY(QStringList builtIn READ builtIn CONSTANT)

 public:
  explicit EmojiList(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant server() const { return idValue(_server); }
  void setServer(const QVariant& server);
  [[nodiscard]] bool stickers() const { return _stickers; }
  void setStickers(bool stickers);
  [[nodiscard]] RowModel* rows() { return &_rows; }
  [[nodiscard]] int count() const { return _rows.count(); }
  [[nodiscard]] QStringList builtIn() const { return emoji::builtIn(); }

 Q_SIGNALS:
  void inputsChanged();
  void updated();

 private:
  void _refresh();

  QPointer<AppState> _state;
  std::optional<qint64> _server;
  bool _stickers = false;
  RowModel _rows;
  QMetaObject::Connection _changed;
};

// The server emoji settings page: the selected server's emoji and stickers,
// whether the user may manage them (the "Manage server" right), and adding
// and deleting them. `busy` holds from the confirmed name of an add until
// its upload, add and reload have ended.
class EmojiSettingsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QVariant server READ server NOTIFY updated)
  Q_PROPERTY(bool canManage READ canManage NOTIFY updated)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(vel::app::RowModel* emoji READ emojiRows CONSTANT)
  Q_PROPERTY(vel::app::RowModel* stickers READ stickerRows CONSTANT)

 public:
  // The permission bit that lets a member manage the server's emoji.
  static constexpr qint64 kManageServer = 2;

  explicit EmojiSettingsModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant server() const { return idValue(_server); }
  [[nodiscard]] bool canManage() const;
  [[nodiscard]] bool busy() const { return _busy; }
  [[nodiscard]] RowModel* emojiRows() { return &_emoji; }
  [[nodiscard]] RowModel* stickerRows() { return &_stickers; }

  // Where pictures are picked from: the chosen file's path, or none (the
  // platform's image chooser unless a caller puts another).
  using Chooser = std::function<QFuture<std::optional<QString>>()>;
  void setPicker(Chooser picker) { _picker = std::move(picker); }

  // Asks for the selected server's list.
  Q_INVOKABLE void load();
  // Deletes the entry, then reloads the list.
  Q_INVOKABLE vel::app::PendingCall* remove(const QVariant& id);
  // Lets the user pick a picture for an emoji or a sticker and prepares it;
  // succeeds with true when one is ready for `add`, false when the user
  // picked nothing.
  Q_INVOKABLE vel::app::PendingCall* pickPicture(bool sticker);
  // Adds the prepared picture under the name (trimmed); succeeds with the
  // notice to show. The page is busy until it ends.
  Q_INVOKABLE vel::app::PendingCall* add(const QString& name, bool sticker);
  // Drops a prepared picture (the name was not given).
  Q_INVOKABLE void discardPicture() { _picked.reset(); }

  // The steps of an add with the picture's bytes given.
  QFuture<QString> addPicture(const QByteArray& bytes, const QString& name, bool sticker);

 Q_SIGNALS:
  void stateChanged();
  void updated();
  void busyChanged();

 private:
  void _refresh();
  void _setBusy(bool busy);
  [[nodiscard]] bool _usable() const { return _state && !_state->signedOut(); }

  QPointer<AppState> _state;
  std::optional<qint64> _server;
  bool _busy = false;
  RowModel _emoji;
  RowModel _stickers;
  Chooser _picker;
  std::optional<QByteArray> _picked;
  QMetaObject::Connection _changed;
};

}  // namespace vel::app
