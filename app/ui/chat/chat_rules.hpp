// The rules of the chat view that do not need a live state: how items group
// by author and day, what the user may do with one message, the typing
// line's words, the posting rules of the bottom area and the duration words
// of slow mode. The view models (ChatItems, MessageActions, TypingLine,
// PostingState) apply them to the state.
#pragma once

#include <QList>
#include <QRgb>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "app/content/content.hpp"
#include "app/content/mods.hpp"

namespace vel::app::chat {

// The one conversation a chat view (and its composer) works on: the channel
// when one is given, else the direct conversation with the peer. A peer
// given beside a channel is ignored: the selection keeps the last direct
// peer while a server is open.
struct Conversation {
  std::optional<qint64> channel;
  std::optional<qint64> peer;
  bool operator==(const Conversation&) const = default;
};
[[nodiscard]] Conversation conversationOf(std::optional<qint64> channel,
                                          std::optional<qint64> peer);

// Two messages of one author further apart than this begin a new group.
inline constexpr qint64 kGroupGapMs = 300'000;

// The six quick reactions of the action sheet; the hover toolbar offers the
// first three.
[[nodiscard]] const QStringList& quickReactions();

// One entry of the grouped list: a day separator (`item` null, `timeMs` the
// first item of that day) or an item row with its head flag.
struct Line {
  const content::Item* item = nullptr;
  qint64 timeMs = 0;
  bool head = false;
};

// Where the walk over the visible items stands: the previous item of the
// current group and the date of the last separator (none before the first).
struct GroupCursor {
  // What grouping reads of the previous item (kept by value: the cursor
  // outlives the list it walked).
  struct Previous {
    qint64 from = 0;
    std::optional<QString> hookName;
    qint64 sentAtMs = 0;
  };
  std::optional<Previous> previous;
  std::optional<qint64> separatorDay;  // local days since the epoch

  // Appends the lines of `item` (a separator when its day begins, then the
  // item row) and moves on past it.
  void add(const content::Item& item, QList<Line>& out);
};

// The lines of the visible items, in order.
[[nodiscard]] QList<Line> groupLines(const QList<const content::Item*>& visible);

// The local calendar day of a time, as a day number.
[[nodiscard]] qint64 localDay(qint64 ms);

// "1 second", "90 seconds" → "2 minutes", "6 hours", "2 days": the slow-mode
// interval in words.
[[nodiscard]] QString durationLabel(qint64 seconds);

// The line of the reply preview: "Original message not loaded" without a
// target, "📊 " and the question of a poll, "📅 " and the title of an
// event, else the target's body (empty when it has none).
[[nodiscard]] QString replyPreview(const content::Item* target);

// What a screen reader says of a message after its author and time, one
// line per part in the order the row shows them: a forum post's title, the
// forwarded mark, the notice of a message that cannot be read, a poll, an
// event or a game, the text, a sticker, each attachment, and "Edited".
[[nodiscard]] QString spokenContent(const content::Item& item);

// "1 reply" or "n replies".
[[nodiscard]] QString repliesLabel(qsizetype count);
// The thread page's header: "Thread · 3 replies", or the sentence for a
// root that is not loaded.
[[nodiscard]] QString threadHeader(const content::Item* root);
// The first three distinct authors of the thread replies, in the order of
// their first reply.
[[nodiscard]] QList<qint64> threadAuthors(const content::Item& item);

// ---------------------------------------------------------------- actions

// What the rights of one message depend on.
struct ActionContext {
  bool dm = false;          // a direct conversation (else a channel)
  bool threadMode = false;  // the view shows one thread
  bool canManage = false;   // the channel's manage-messages right
  bool isPinned = false;    // the channel's loaded pins hold it, or its own pin state in a DM
  qint64 myId = 0;
};

// The entries of the action sheet and the hover toolbar for one item.
struct MessageRights {
  bool canAct = false;
  bool canDelete = false;
  bool canPin = false;
  bool isPinned = false;
  bool reactions = false;  // the quick reactions and the add-reaction button
  bool reply = false;
  bool thread = false;  // "Open thread" / "Reply in thread" in the sheet
  QString threadLabel;
  bool edit = false;
  bool pin = false;
  QString pinLabel;  // "Pin" or "Unpin"
  bool forward = false;
  bool copy = false;
  bool remove = false;  // "Delete" in the sheet and the toolbar
  // The row's own decisions: the thread action (toolbar and chip), the
  // toolbar's edit button and whether the toolbar shows at all.
  bool threadAction = false;
  bool toolbarEdit = false;
  bool toolbar = false;

  bool operator==(const MessageRights&) const = default;
};

[[nodiscard]] MessageRights messageRights(const content::Item& item, const ActionContext& ctx);

// Whether pressing the emoji turns the user's reaction on (false when the
// user already gave it, which takes it back).
[[nodiscard]] bool reactionTurnsOn(const content::Item& item, const QString& emoji, qint64 myId);

// -------------------------------------------------------- the bottom area

// "Bob is typing…" / "3 people are typing…"; empty when nobody types.
[[nodiscard]] QString typingText(const QList<qint64>& users, const QString& firstName);

struct PostingInput {
  bool dm = false;
  bool threadMode = false;
  QString channelName;
  bool canSend = false;
  bool canManage = false;
  bool announcement = false;
  qint64 slowmode = 0;                   // seconds
  std::optional<qint64> timeoutUntilMs;  // the user's time-out on the server
};

struct Posting {
  bool canPost = false;
  QString hint;          // the composer's hint
  QString slowModeText;  // empty when no slow-mode line shows
  QString noticeKind;    // "timeout", "announcement" or "denied" when the user cannot post
  QString notice;

  bool operator==(const Posting&) const = default;
};

// The time-out's time is written with the shared time label.
[[nodiscard]] Posting postingFor(const PostingInput& in);

// ------------------------------------------------ the start of the list

// What stands above the oldest loaded message: the welcome of a channel,
// the start of a direct conversation (the peer's avatar and name go with
// it), or a thread's header.
struct Intro {
  QString kind;   // "channel", "dm" or "thread"
  QString icon;   // the channel's badge: "hash" when everyone may read, else "lock"
  QString title;  // "Welcome to #general!"; the thread header in a thread
  QString topic;  // the channel's topic, empty when it has none
  QString text;   // the muted line under it

  bool operator==(const Intro&) const = default;
};

struct IntroInput {
  bool dm = false;
  bool threadMode = false;
  QString channelName;
  QString topic;
  bool everyone = true;
  QString threadHeader;  // `threadHeader` of the root
};

[[nodiscard]] Intro introFor(const IntroInput& in);

// ------------------------------------------------------------ the forum

// The time of a post's last activity: its last thread reply, else itself.
[[nodiscard]] qint64 lastActivity(const content::Item& post);

// The posts that match the search (trimmed, not case-sensitive, over the
// title and the body), newest activity first; posts of equal activity keep
// their order.
[[nodiscard]] QList<const content::Item*> forumPosts(const QList<const content::Item*>& posts,
                                                     const QString& query);

// A post card's two texts: the heading (the title, else the body, else
// "Post") and the body under it (only with a title and a body that is not
// empty).
struct ForumCard {
  QString heading;
  QString body;
};
[[nodiscard]] ForumCard forumCard(const content::Item& post);

// The line shown when no post matches.
[[nodiscard]] QString forumEmptyText(bool forumHasPosts);

// The message of a new post, or empty when the title is blank (nothing is
// sent then).
[[nodiscard]] QString newPostText(const QString& title, const QString& message);

}  // namespace vel::app::chat
