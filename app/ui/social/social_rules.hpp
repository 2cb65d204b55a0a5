// The rules of the conversation list, the moments screens and the group
// dialogs, apart from any view: the short time text, the merged rows of
// direct and group conversations with their search, the friends row's
// words, the default name of a new group, the order of the moments strip,
// the lines of the moments cards and the viewer, and the box a sender's
// picture is laid out in.
#pragma once

#include <QDateTime>
#include <QList>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

#include "app/bindings/generated/ui_types.gen.hpp"
#include "app/content/content.hpp"

namespace vel::app::social {

// ---------------------------------------------------------------- times

// "now", "5m", "3h", the weekday ("Mon") within a week, else "7 Mar"; ""
// for a time below 1. A time in the future reads "now". Local time.
[[nodiscard]] QString shortTime(qint64 ms, const QDateTime& now);

// ------------------------------------------------------ conversation list

// One direct conversation as the list sees it.
struct DmSource {
  qint64 peer = 0;
  QString handle;   // the peer's handle, for the search
  QString preview;  // the one line shown for the last message
  qint64 timeMs = 0;
  int unread = 0;
  bool blocked = false;
};

// One group conversation as the list sees it.
struct GroupSource {
  qint64 server = 0;
  QString name;
  QString preview;
  qint64 timeMs = 0;
  int unread = 0;
  std::optional<qint64> channel;  // its first text channel
};

struct ConvRow {
  bool group = false;
  qint64 id = 0;  // the peer, or the group's server
  QString name;   // the group's name (a direct row shows the peer's name)
  QString preview;
  qint64 timeMs = 0;
  int unread = 0;
  std::optional<qint64> channel;
};

// The rows to show, newest activity first (equal times keep the order of
// the sources). A blocked peer never shows. During a search (matched
// without regard to case) a direct conversation shows when the peer's
// handle or the shown preview of its last message holds the text, a group
// when its name does.
[[nodiscard]] QList<ConvRow> conversationRows(const QList<DmSource>& dms,
                                              const QList<GroupSource>& groups,
                                              const QString& search);

// The last message of a channel's loaded messages that is not a control
// message; none when there is none.
// `factsOf` reads a message (the state's shared reading, or a fresh one).
using FactsOf = std::function<content::Facts(const UiMessage&)>;
[[nodiscard]] std::optional<UiMessage> lastShown(const QList<UiMessage>& messages,
                                                 const FactsOf& factsOf = {});
// A group row's preview and time from its first text channel's loaded
// messages: "Group chat" and 0 without a message to show.
[[nodiscard]] std::pair<QString, qint64> groupPreview(const QList<UiMessage>& messages,
                                                      const FactsOf& factsOf = {});

// "Find and add people", "1 friend request", "2 friend requests".
[[nodiscard]] QString friendsPreview(int incoming);
// What the list says when no conversation row shows.
[[nodiscard]] QString emptyText(const QString& search);

// ------------------------------------------------------------- groups

inline constexpr int kMaxGroupPicks = 9;
inline constexpr int kGroupNameMax = 100;

// The accepted friends, in the order of the friend list.
[[nodiscard]] QList<UiFriend> acceptedFriends(const QList<UiFriend>& friends);
// The name a new group gets: the typed name trimmed, else the handles of the
// first three picked friends in the order of the friend list.
[[nodiscard]] QString groupName(const QString& typed, const QList<UiFriend>& friends,
                                const QList<qint64>& picked);
// "3 of 9 picked".
[[nodiscard]] QString pickedText(int picked);
// The accepted friends who are not among `members`.
[[nodiscard]] QList<UiFriend> addableFriends(const QList<UiFriend>& friends,
                                             const QList<qint64>& members);

// ------------------------------------------------------------- moments

inline constexpr qint64 kMomentMs = 6000;
inline constexpr int kMomentTextMax = 500;
// The reactions the viewer offers, in order.
[[nodiscard]] const QStringList& momentReactions();

// The other users' entries for the strip: unseen ones first, otherwise in
// the order given. `unseen` answers for each entry.
template <class Unseen>
[[nodiscard]] QList<UiMoments> stripOrder(const QList<UiMoments>& entries, qint64 me,
                                          Unseen&& unseen) {
  QList<UiMoments> first;
  QList<UiMoments> later;
  for (const UiMoments& e : entries) {
    if (e.user == me)
      continue;
    (unseen(e) ? first : later) << e;
  }
  return first + later;
}

// "2 updates · 3h".
[[nodiscard]] QString updatesLine(qint64 count, qint64 lastAtMs, const QDateTime& now);
// The owner's line under a moment: "No reactions yet", else each emoji, a
// blank and its number of people, joined by three blanks.
[[nodiscard]] QString reactionSummary(const QList<content::Reaction>& reactions);

// The largest side a sender may declare for a picture.
inline constexpr qint64 kMaxPictureSide = 16'384;
// The box a picture of the sender's declared size takes when it is shown
// whole inside `box`: the declared sides are clamped to 1 … the largest
// side (a missing or non-positive side counts as a square), then scaled to
// fit, never beyond the box.
[[nodiscard]] QSize fittedPicture(std::optional<qint64> width, std::optional<qint64> height,
                                  QSize box);

}  // namespace vel::app::social
