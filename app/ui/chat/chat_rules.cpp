/*
 * Turns messages and small input records into what the chat view shows: grouped lines, labels, the
 * rights on a message, posting rules and forum cards. The functions work from their arguments and
 * return plain values, so callers run them again when an input changes. Two places keep state
 * between calls: localDay remembers the last day it worked out, and a GroupCursor remembers the
 * previous item, so items must reach it in display order. Lines and sorted posts point at the
 * caller's items, which must outlive them.
 */
#include "app/ui/chat/chat_rules.hpp"

#include <QDate>
#include <QDateTime>
#include <algorithm>
#include <cmath>

#include "app/ui/components/ui_text.hpp"
#include "app/ui/message/row_bounds.hpp"

namespace vel::app::chat {

using content::Item;

const QStringList& quickReactions() {
  // The heart carries the variation selector U+FE0F. reactionTurnsOn compares emoji strings
  // exactly, so a heart without it would count as another reaction.
  static const QStringList kReactions{
      QStringLiteral(u"\U0001F44D"), QStringLiteral(u"\u2764\uFE0F"),
      QStringLiteral(u"\U0001F602"), QStringLiteral(u"\U0001F62E"),
      QStringLiteral(u"\U0001F622"), QStringLiteral(u"\U0001F525")};
  return kReactions;
}

// Numbers the local calendar day as days since 1 January 1970, negative before it. Counting by
// date rather than dividing by 86,400,000 keeps the number right on days of 23 or 25 hours.
qint64 localDay(qint64 ms) {
  static const QDate kEpoch(1970, 1, 1);
  // A conversation's messages come day by day: the bounds of the last day
  // found answer most calls without converting the time.
  struct Span {
    qint64 from = 0;
    qint64 to = 0;  // the next local midnight; empty while none is known
    qint64 day = 0;
  };
  // One span per thread, so no lock is needed. It starts with both bounds at 0, a range that holds
  // no time, so a thread's first call does the full conversion.
  thread_local Span last;
  if (ms >= last.from && ms < last.to)
    return last.day;
  const QDate date = localTime(ms).date();
  const QTimeZone& zone = localZone();
  // Without a valid zone no bounds are kept, and each such call converts the time afresh.
  if (zone.isValid()) {
    const qint64 from = QDateTime(date, QTime(0, 0), zone).toMSecsSinceEpoch();
    const qint64 to = QDateTime(date.addDays(1), QTime(0, 0), zone).toMSecsSinceEpoch();
    // A midnight that a clock change skips moves the bounds: keep them only
    // when they hold the time they were made for.
    if (from <= ms && ms < to)
      last = Span{from, to, kEpoch.daysTo(date)};
  }
  return kEpoch.daysTo(date);
}

namespace {

// The item continues the group of the previous one: same author and
// webhook name, no reply, both times known and less than the gap apart (a
// time that runs backwards also continues).
bool continues(const GroupCursor::Previous& previous, const Item& item) {
  // A difference of exactly kGroupGapMs starts a new group. An unknown time (0) on either side
  // does too, since the difference would mean nothing.
  return previous.from == item.from && previous.hookName == item.hookName && !item.replyTo &&
         item.sentAtMs != 0 && previous.sentAtMs != 0 &&
         item.sentAtMs - previous.sentAtMs < kGroupGapMs;
}

}  // namespace

// The channel wins when both are given, so the result never holds a channel and a peer together.
Conversation conversationOf(std::optional<qint64> channel, std::optional<qint64> peer) {
  if (channel)
    return Conversation{channel, std::nullopt};
  return Conversation{std::nullopt, peer};
}

// Appends one line for the item, preceded by a day separator when its day differs from the last
// separator's. An item with no time gets no separator and leaves the current day standing, but it
// heads its own group, and so does the item after it.
void GroupCursor::add(const Item& item, QList<Line>& out) {
  if (item.sentAtMs != 0) {
    const qint64 day = localDay(item.sentAtMs);
    // Tests for a different day, not a later one: items on days 5, 6, 5 get three separators.
    if (!separatorDay || *separatorDay != day) {
      out.append(Line{nullptr, item.sentAtMs, false});
      separatorDay = day;
      // Forgetting the previous item makes the first message under a separator a group head, even
      // when the same author wrote seconds before midnight.
      previous.reset();
    }
  }
  out.append(Line{&item, item.sentAtMs, !previous || !continues(*previous, item)});
  previous = Previous{item.from, item.hookName, item.sentAtMs};
}

QList<Line> groupLines(const QList<const Item*>& visible) {
  QList<Line> out;
  // Leaves room for about one separator per eight items (80 items reserve 91 lines); the list
  // still grows if there are more.
  out.reserve(visible.size() + visible.size() / 8 + 1);
  GroupCursor cursor;
  for (const Item* item : visible)
    cursor.add(*item, out);
  return out;
}

// The unit is chosen from the unrounded seconds, then the count is rounded: 90 gives "2 minutes",
// 3,599 gives "60 minutes" and 3,600 gives "1 hour".
QString durationLabel(qint64 seconds) {
  const auto words = [](qint64 n, const char* unit) {
    return QStringLiteral("%1 %2%3")
        .arg(n)
        .arg(QLatin1String(unit))
        .arg(n == 1 ? QString() : QStringLiteral("s"));
  };
  // Halves round away from zero.
  const auto rounded = [&](qint64 unit) {
    // Dividing as double keeps the fraction that llround needs; whole-number division would turn
    // 90 / 60 into 1.
    return static_cast<qint64>(std::llround(static_cast<double>(seconds) / unit));
  };
  if (seconds < 60)
    return words(seconds, "second");
  if (seconds < 3'600)
    return words(rounded(60), "minute");
  if (seconds < 86'400)
    return words(rounded(3'600), "hour");
  return words(rounded(86'400), "day");
}

// A poll or event is previewed by its question or title even if the item also has a body. An item
// with none of the three gives an empty string.
QString replyPreview(const Item* target) {
  if (target == nullptr)
    return QStringLiteral("Original message not loaded");
  if (target->poll)
    return QStringLiteral(u"\U0001F4CA ") + target->poll->question;
  if (target->event)
    return QStringLiteral(u"\U0001F4C5 ") + target->event->title;
  return target->body.value_or(QString());
}

QString spokenContent(const Item& item) {
  QStringList parts;
  if (item.title)
    parts.append(*item.title);
  if (item.forwardedFrom)
    parts.append(QStringLiteral("Forwarded from ") + *item.forwardedFrom);
  // The order of this chain matters: the last branch dereferences the body, which is sure to exist
  // only because this test and the game, poll and event branches came first. An empty body adds no
  // line, as for a message that is only attachments.
  if (!item.body && !item.poll && !item.event && !item.game)
    parts.append(QStringLiteral("This message can't be read on this device yet."));
  else if (item.game)
    parts.append(QStringLiteral("Tic-tac-toe game"));
  else if (item.poll)
    parts.append(QStringLiteral("Poll: ") + item.poll->question);
  else if (item.event)
    parts.append(QStringLiteral("Event: ") + item.event->title);
  else if (!item.body->isEmpty())
    parts.append(*item.body);
  if (item.sticker)
    parts.append(QStringLiteral("Sticker: ") + item.sticker->name);
  for (const content::Attachment& a : item.attachments) {
    if (a.kind == QLatin1String("voice"))
      parts.append(QStringLiteral("Voice message"));
    else if (a.kind == QLatin1String("image"))
      parts.append(QStringLiteral("Image: ") + a.name);
    else
      parts.append(QStringLiteral("File: ") + a.name);
  }
  if (item.edited)
    parts.append(QStringLiteral("Edited"));
  return parts.join(QLatin1Char('\n'));
}

QString repliesLabel(qsizetype count) {
  return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("reply")
                                                           : QStringLiteral("replies"));
}

QString threadHeader(const Item* root) {
  if (root == nullptr)
    return QStringLiteral("This thread's first message isn't loaded.");
  return QStringLiteral(u"Thread \u00B7 ") + repliesLabel(root->replies.size());
}

// The first three distinct authors in reply order: replies from 7, 7, 9, 4, 5 give 7, 9, 4. The
// list never exceeds three, so the linear lookup stays cheap.
QList<qint64> threadAuthors(const Item& item) {
  QList<qint64> authors;
  for (const Item& reply : item.replies) {
    if (!authors.contains(reply.from)) {
      authors.append(reply.from);
      if (authors.size() == 3)
        break;
    }
  }
  return authors;
}

MessageRights messageRights(const Item& item, const ActionContext& ctx) {
  MessageRights r;
  // A direct message can be acted on only when it is keyed; in a channel every item can.
  r.canAct = ctx.dm ? item.keyed : true;
  // Managing rights count only outside direct messages, where just the author may delete.
  r.canDelete = item.from == ctx.myId || (!ctx.dm && ctx.canManage);
  if (ctx.dm)
    r.canPin = item.keyed && !item.system;
  else
    r.canPin = ctx.canManage && item.id.has_value();
  r.isPinned = ctx.isPinned;

  const bool mine = item.from == ctx.myId;
  // Needs a body to edit, and leaves out an item posted under a webhook name even when its author
  // id is the user's.
  const bool editable =
      mine && item.body.has_value() && !item.poll && !item.event && !item.hookName;
  r.reactions = r.canAct;
  r.reply = r.canAct;
  r.thread = r.canAct && !ctx.threadMode && !item.system;
  r.threadLabel =
      item.replies.isEmpty() ? QStringLiteral("Reply in thread") : QStringLiteral("Open thread");
  r.edit = r.canAct && editable;
  r.pin = r.canPin;
  r.pinLabel = r.isPinned ? QStringLiteral("Unpin") : QStringLiteral("Pin");
  const bool hasText = item.body && !item.body->isEmpty();
  r.forward = !item.system && (hasText || !item.attachments.isEmpty());
  r.copy = hasText;
  r.remove = r.canDelete && (r.canAct || !ctx.dm);

  r.threadAction = r.thread;
  r.toolbarEdit = r.edit;
  // The toolbar deletes what the sheet deletes: an own direct message that
  // arrived as plain text has no key the peer shares, and a deletion by its
  // position would name another message on the peer's side.
  r.toolbar = r.canAct || r.remove;
  return r;
}

// An emoji nobody has used yet has no entry, so pressing it turns the reaction on.
bool reactionTurnsOn(const Item& item, const QString& emoji, qint64 myId) {
  for (const content::Reaction& r : item.reactions) {
    if (r.emoji == emoji)
      return !r.users.contains(myId);
  }
  return true;
}

QString typingText(const QList<qint64>& users, const QString& firstName) {
  if (users.isEmpty())
    return {};
  if (users.size() == 1)
    return firstName + QStringLiteral(u" is typing\u2026");
  return QStringLiteral(u"%1 people are typing\u2026").arg(users.size());
}

// The hint is filled in even when posting is denied. The slow-mode line and the notice exclude
// each other, because the notice is reached only when the user can't post.
Posting postingFor(const PostingInput& in) {
  Posting p;
  p.canPost = in.dm || in.canSend;
  if (in.threadMode)
    p.hint = QStringLiteral("Reply in thread");
  else if (in.dm)
    p.hint = QStringLiteral("Message");
  else
    p.hint = QStringLiteral("Message #") + in.channelName;
  if (p.canPost) {
    if (!in.dm && in.slowmode > 0 && !in.canManage)
      p.slowModeText = QStringLiteral("Slow mode: one message every ") + durationLabel(in.slowmode);
    return p;
  }
  // A time-out is checked before the announcement rule, so a timed-out user in an announcement
  // channel is told when it ends.
  if (in.timeoutUntilMs) {
    p.noticeKind = QStringLiteral("timeout");
    p.notice = QStringLiteral("You're timed out on this server until ") +
               UiText::timeLabel(*in.timeoutUntilMs) + QStringLiteral(". You can still read.");
  } else if (in.announcement) {
    p.noticeKind = QStringLiteral("announcement");
    p.notice = QStringLiteral("Only some roles post in #") + in.channelName +
               QStringLiteral(". You can still react.");
  } else {
    p.noticeKind = QStringLiteral("denied");
    p.notice = QStringLiteral("You don't have permission to send messages here.");
  }
  return p;
}

// Thread mode is tested first, so a thread inside a direct conversation gets the thread intro.
Intro introFor(const IntroInput& in) {
  Intro intro;
  if (in.threadMode) {
    intro.kind = QStringLiteral("thread");
    intro.title = in.threadHeader;
    return intro;
  }
  if (in.dm) {
    intro.kind = QStringLiteral("dm");
    intro.text = QStringLiteral(
        "This is the start of your direct messages. Only the two of you can read them.");
    return intro;
  }
  intro.kind = QStringLiteral("channel");
  intro.icon = in.everyone ? QStringLiteral("hash") : QStringLiteral("lock");
  intro.title = QStringLiteral("Welcome to #") + in.channelName + QStringLiteral("!");
  intro.topic = in.topic;
  intro.text = QStringLiteral("This is the start of #") + in.channelName +
               QStringLiteral(". Messages here are end-to-end encrypted.");
  return intro;
}

// Takes the last reply in list order, not the latest time among them.
qint64 lastActivity(const Item& post) {
  return post.replies.isEmpty() ? post.sentAtMs : post.replies.back().sentAtMs;
}

QList<const Item*> forumPosts(const QList<const Item*>& posts, const QString& query) {
  const QString q = query.trimmed().toLower();
  QList<const Item*> out;
  out.reserve(posts.size());
  for (const Item* post : posts) {
    // Title and body are searched as one text, so "big news" finds a post titled "Big" whose body
    // starts with "News". A blank query keeps every post.
    if (q.isEmpty() ||
        (post->title.value_or(QString()) + QLatin1Char(' ') + post->body.value_or(QString()))
            .toLower()
            .contains(q))
      out.append(post);
  }
  // The stable sort keeps posts with equal activity in the order they came in.
  std::stable_sort(out.begin(), out.end(), [](const Item* a, const Item* b) {
    return lastActivity(*a) > lastActivity(*b);
  });
  return out;
}

ForumCard forumCard(const Item& post) {
  // An empty title or body counts as none: a card never shows a blank
  // heading. Both are clipped: the card shows two lines of each.
  const QString title = clipped(post.title.value_or(QString()));
  const QString body = clipped(post.body.value_or(QString()));
  ForumCard card;
  if (!title.isEmpty()) {
    card.heading = title;
    card.body = body;
  } else {
    // The body moves up into the heading and the card's body stays empty, so the same text isn't
    // shown twice.
    card.heading = body.isEmpty() ? QStringLiteral("Post") : body;
  }
  return card;
}

QString forumEmptyText(bool forumHasPosts) {
  return forumHasPosts ? QStringLiteral("No posts match.")
                       : QStringLiteral("No posts yet. Start the first one!");
}

// Only the title is required: a blank message still makes a post, while a title of only white
// space gives an empty result.
QString newPostText(const QString& title, const QString& message) {
  const QString t = title.trimmed();
  if (t.isEmpty())
    return {};
  content::TextOptions options;
  options.title = t;
  return content::textMessage(message.trimmed(), options);
}

}  // namespace vel::app::chat
