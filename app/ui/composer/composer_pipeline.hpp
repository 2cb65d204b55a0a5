// The composer's send path: the mods rewrite the text, mentions of a handle
// after an at sign become user ids, a link card is fetched for the first
// link (at most 8 seconds, on an injected clock), and everything goes into
// one message envelope. ComposerPipeline is that path without a screen;
// ComposerModel is the composer's state (reply, edit, pending attachments,
// the sending and uploading flags) around it, handing the finished text to
// the state's sendRaw for its conversation.
#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/content/content.hpp"
#include "app/content/mods.hpp"
#include "app/services/clock.hpp"
#include "app/state/app_state.hpp"

namespace vel::app {

// A link preview is waited for at most this long; after it the message goes
// without a card.
inline constexpr int kLinkPreviewLimitMs = 8'000;

// Asks for the preview of one link: a card, none, or a failure.
using LinkFetcher = std::function<QFuture<std::optional<content::LinkCard>>(const QString& url)>;

// What one send works with, taken when it starts.
struct ComposeInput {
  QString text;  // the field's text, trimmed
  ModEngine mods;
  MsgCtx modCtx;  // everything but `text`, which is filled in from `text`
  QList<UiMember> mentionable;
  bool previewsAllowed = true;  // the setting is on and the server is not too old
  std::optional<QString> replyTo;
  std::optional<QString> thread;
  QList<content::Attachment> attachments;
  std::optional<QString> editKey;  // set: the send saves an edit of this item
};

// The text after the mods' send rewrite (commands, replacements, send
// rules); an empty text is not handed to the mods and stays empty.
[[nodiscard]] QString rewriteForSend(const QString& trimmed, const ModEngine& mods, MsgCtx ctx);
// The user ids of the handles mentioned in the text ("@handle", compared
// without regard to letter case), each once, in the order of their first
// mention; handles of people not in the list are ignored.
[[nodiscard]] QList<qint64> mentionIds(const QString& text, const QList<UiMember>& people);
// The card of the text's first link; none without a link, when previews
// are not allowed, or when the fetcher answers none, fails or takes longer
// than the limit. Never fails.
[[nodiscard]] QFuture<std::optional<content::LinkCard>> fetchLinkCard(const QString& text,
                                                                      bool allowed,
                                                                      const LinkFetcher& fetcher,
                                                                      Clock& clock);
// A link card of the core's preview.
[[nodiscard]] content::LinkCard cardFromPreview(const UiLinkPreview& preview);
// The complete message text of one send: an edit envelope (the rewritten
// text and its mention ids only) for an edit, else a text message with the
// reply, the mentions, the attachments, the card and the thread. Fails when
// the mods fail.
[[nodiscard]] QFuture<QString> composeMessage(ComposeInput input, LinkFetcher fetcher,
                                              std::shared_ptr<Clock> clock);

// Whether the send button stands in place of the voice button: while an
// edit is set, the field holds any character (white space counts) or
// attachments are pending.
[[nodiscard]] bool showsSendButton(bool editing, bool fieldEmpty, bool attachmentsPending);

// The send path with its link fetcher and the clock of the preview's limit.
class ComposerPipeline {
 public:
  ComposerPipeline(LinkFetcher fetcher, std::shared_ptr<Clock> clock)
      : _fetcher(std::move(fetcher)), _clock(std::move(clock)) {}

  [[nodiscard]] QFuture<QString> compose(ComposeInput input) const {
    return composeMessage(std::move(input), _fetcher, _clock);
  }

 private:
  LinkFetcher _fetcher;
  std::shared_ptr<Clock> _clock;
};

// The composer of one conversation. The reply and edit targets are items as
// the chat view holds them (maps with "key", "from" and "body"); at most one
// of them is set. `send` answers with the message text that went out, or
// fails with the error; on failure `restoreText` hands the trimmed text
// back to the field and the targets and attachments stay.
class ComposerModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QVariant channelId READ channelId WRITE setChannelId NOTIFY configChanged)
  Q_PROPERTY(QVariant dmPeer READ dmPeer WRITE setDmPeer NOTIFY configChanged)
  Q_PROPERTY(QVariant serverId READ serverId WRITE setServerId NOTIFY configChanged)
  Q_PROPERTY(QVariant threadRoot READ threadRoot WRITE setThreadRoot NOTIFY configChanged)
  Q_PROPERTY(QVariant replyTarget READ replyTarget NOTIFY targetChanged)
  Q_PROPERTY(QVariant editTarget READ editTarget NOTIFY targetChanged)
  Q_PROPERTY(QVariantList attachments READ attachments NOTIFY attachmentsChanged)
  Q_PROPERTY(bool sending READ sending NOTIFY busyChanged)
  Q_PROPERTY(bool uploading READ uploading WRITE setUploading NOTIFY busyChanged)
  Q_PROPERTY(QString banner READ banner NOTIFY targetChanged)
  // The field's text is empty (the field tells).
  Q_PROPERTY(bool fieldEmpty READ fieldEmpty WRITE setFieldEmpty NOTIFY fieldEmptyChanged)
  Q_PROPERTY(bool showsSend READ showsSend NOTIFY showsSendChanged)

 public:
  explicit ComposerModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  // The conversation sent to: the channel when one is given, else the
  // peer (a peer given beside a channel reads back as none).
  [[nodiscard]] QVariant channelId() const;
  void setChannelId(const QVariant& id);
  [[nodiscard]] QVariant dmPeer() const;
  void setDmPeer(const QVariant& id);
  [[nodiscard]] QVariant serverId() const;
  void setServerId(const QVariant& id);
  [[nodiscard]] QVariant threadRoot() const;
  void setThreadRoot(const QVariant& key);
  [[nodiscard]] QVariant replyTarget() const;
  [[nodiscard]] QVariant editTarget() const;
  [[nodiscard]] QVariantList attachments() const;
  [[nodiscard]] bool sending() const { return _sending; }
  [[nodiscard]] bool uploading() const { return _uploading; }
  void setUploading(bool on);
  // "Editing message", "Replying" or empty.
  [[nodiscard]] QString banner() const;

  // The fetcher of link cards (default: the core's preview) and the clock
  // of its limit (default: the state's clock).
  void setLinkFetcher(LinkFetcher fetcher) { _fetcher = std::move(fetcher); }
  void setClock(std::shared_ptr<Clock> clock) { _clock = std::move(clock); }

  // Sets the edit target (the reply goes) and answers the text the field
  // takes: the item's body.
  Q_INVOKABLE QString edit(const QVariantMap& item);
  // Sets the reply target (the edit goes); the field keeps its text.
  Q_INVOKABLE void replyTo(const QVariantMap& item);
  // Esc and the banner's close: ends an edit (answers true: the field
  // empties) or else a reply (answers false: the field keeps its text).
  Q_INVOKABLE bool cancel();
  [[nodiscard]] bool fieldEmpty() const { return _fieldEmpty; }
  void setFieldEmpty(bool empty);
  // Whether the send button stands in place of the voice button.
  [[nodiscard]] bool showsSend() const { return _showsSend; }
  // An attachment (its JSON form as a map) joins the pending ones; a map
  // that is not an attachment is ignored.
  Q_INVOKABLE void addAttachment(const QVariantMap& attachment);
  Q_INVOKABLE void removeAttachment(int index);
  // Sends the field's text. None (nothing happens) when the trimmed text is
  // empty and nothing is pending, or while sending or uploading; the field
  // then keeps its text.
  Q_INVOKABLE vel::app::PendingCall* send(const QString& text);
  // A new tic-tac-toe game's message text.
  Q_INVOKABLE static QString gameMessage() { return content::gameMessage(); }
  // A sticker's message text (its media id and name), as a reply to the
  // reply target and in the composer's thread.
  Q_INVOKABLE QString stickerMessage(const QString& mediaId, const QString& name) const;
  // A recorded voice message (its attachment's JSON form as a map) in the
  // composer's thread; empty for a map that is not an attachment.
  Q_INVOKABLE QString voiceMessage(const QVariantMap& attachment) const;
  // What one send would work with now (also for tests).
  [[nodiscard]] ComposeInput inputFor(const QString& trimmed);

 Q_SIGNALS:
  void stateChanged();
  void configChanged();
  void targetChanged();
  void attachmentsChanged();
  void busyChanged();
  void fieldEmptyChanged();
  void showsSendChanged();
  void restoreText(const QString& text);

 private:
  struct Target {
    QString key;
    qint64 from = 0;
    QString body;
  };

  void _setConversation(std::optional<qint64> channel, std::optional<qint64> dm);
  void _updateShowsSend();

  QPointer<AppState> _state;
  // The channel and peer as given, and the one conversation they name
  // (the channel when one is given).
  std::optional<qint64> _givenChannel;
  std::optional<qint64> _givenDm;
  std::optional<qint64> _channel;
  std::optional<qint64> _dm;
  std::optional<qint64> _server;
  std::optional<QString> _thread;
  std::optional<Target> _reply;
  std::optional<Target> _edit;
  QList<content::Attachment> _attachments;
  bool _sending = false;
  bool _uploading = false;
  bool _fieldEmpty = true;
  bool _showsSend = false;
  LinkFetcher _fetcher;
  std::shared_ptr<Clock> _clock;
};

}  // namespace vel::app
