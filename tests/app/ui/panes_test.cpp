// The panes' rules: the chat header's cases and buttons, the member list's
// sections and their rows kept in place, the inbox's gathering, the
// greeting, and the user menu's and You page's entries.
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <memory>

#include "app/calls/call_manager.hpp"
#include "app/content/content.hpp"
#include "app/ui/panes/chat_header_model.hpp"
#include "app/ui/panes/inbox_model.hpp"
#include "app/ui/panes/me_menu_model.hpp"
#include "app/ui/panes/member_sections.hpp"
#include "app/ui/panes/row_model.hpp"
#include "core/wire/client_msg.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

using namespace vel::app;

namespace {

// In milliseconds, like the message times: 24 × 3600 × 1000.
constexpr qint64 kDay = 86'400'000;
// A fixed present handed to the inbox rule, so the ages in the test do not depend on the clock.
constexpr qint64 kNow = 1'800'000'000'000;

// Visible to everyone unless a test says otherwise; without that flag a plain channel would get
// the lock icon instead of the hash.
UiChannel channel(qint64 id, const QString& name, UiChannelKind kind = UiChannelKind::text) {
  UiChannel c;
  c.id = id;
  c.name = name;
  c.kind = kind;
  c.everyone = true;
  return c;
}

UiServer server(qint64 id, const QString& name, QList<UiChannel> channels = {}) {
  UiServer s;
  s.id = id;
  s.name = name;
  s.channels = std::move(channels);
  return s;
}

// text is optional because a message without any text is a case of its own, not the same as an
// empty one.
UiMessage message(qint64 id, qint64 channel, qint64 from, qint64 sentAt,
                  const std::optional<QString>& text) {
  UiMessage m;
  m.id = id;
  m.channel = channel;
  m.from = from;
  m.sentAtMs = sentAt;
  m.text = text;
  return m;
}

// The text is made by the app's own content code with the user in its mention list. The bodies
// used here contain no "@", so a mention can be found through that list alone.
QString mentioning(qint64 user, const QString& body) {
  content::TextOptions options;
  options.mentions = {user};
  return content::textMessage(body, options);
}

// The status text carries the user's id, so a line in the result can be traced to its member.
UiMember member(qint64 user, bool owner = false, bool bot = false) {
  UiMember m;
  m.user = user;
  m.isOwner = owner;
  m.bot = bot;
  m.profile.status = QStringLiteral("status of %1").arg(user);
  return m;
}

// The headings and member ids of rows, e.g. "ONLINE — 1", "2".
QStringList outline(const QList<QVariantMap>& rows) {
  QStringList out;
  for (const QVariantMap& r : rows)
    out << (r[QStringLiteral("kind")] == QLatin1String("heading")
                ? r[QStringLiteral("text")].toString()
                : r[QStringLiteral("user")].toString());
  return out;
}

// Names the visible buttons in a fixed order, so a row of the table lists them all and a button
// that should be hidden fails the comparison just as a missing one does.
QStringList visibleButtons(const ChatHeader& h) {
  QStringList out;
  const std::pair<const char*, bool> all[] = {{"voiceCall", h.voiceCall},
                                              {"videoCall", h.videoCall},
                                              {"groupCall", h.groupCall},
                                              {"pins", h.pins},
                                              {"search", h.search},
                                              {"searchEverything", h.searchEverything},
                                              {"addPeople", h.addPeople},
                                              {"more", h.more},
                                              {"mute", h.mute},
                                              {"members", h.members},
                                              {"leaveGroup", h.leaveGroup},
                                              {"spaceMenu", h.spaceMenu}};
  for (const auto& [name, on] : all)
    if (on)
      out << QString::fromLatin1(name);
  return out;
}

}  // namespace

// Tests up to menuEntriesByAdmin work on made-up values. Those after it each start a server of
// their own and register a user of their own, so none depends on what another left behind.
class PanesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void headerCases_data();
  void headerCases();
  void headerChannelIconsAndMute();
  void memberSectionsSplitByPresence();
  void memberRowsMoveInPlace();
  void inboxGathering();
  void greetingAndRequests();
  void youPageSecondLines();
  void menuEntriesByAdmin();
  void memberPanelLoadsFailsAndRetries();
  void aSpaceAfterADirectConversationHandsOnNoPeer();
  void inboxOutlivesTheSession();
  void aCallThatCannotStartShowsItsReasonOnce();
};

// The core bindings load once per process.
void PanesTest::initTestCase() {
  vel::app::test::get(VelLib::init(), 30'000);
}

void PanesTest::headerCases_data() {
  // A case number and not the input itself: headerCases builds the input from it, so the table
  // holds only the number and what the header must show.
  QTest::addColumn<int>("which");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("icon");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("suffix");
  QTest::addColumn<QString>("subtitle");
  QTest::addColumn<QStringList>("buttons");
  QTest::addColumn<QString>("body");
  QTest::addColumn<QString>("key");
  const QStringList conversation{"pins", "search", "more"};
  // Home has no conversation, so its body has no key and the search button is the one for
  // everything.
  QTest::newRow("home") << 0 << "home"
                        << "home"
                        << "Home"
                        << ""
                        << "" << QStringList{"searchEverything"} << "inbox"
                        << "";
  // With no channel open the space's own name is the title, and the body is the one for picking a
  // channel.
  QTest::newRow("space without a channel") << 1 << "space"
                                           << "hash"
                                           << "Studio"
                                           << ""
                                           << "" << QStringList{"members"} << "pick"
                                           << "";
  QTest::newRow("space without a channel on the phone")
      << 2 << "space"
      << "hash"
      << "Studio"
      << ""
      << "" << QStringList{"members", "spaceMenu"} << "pick"
      << "";
  // On the desktop the title carries the space's name after the channel's. On the phone, the next
  // row, that suffix goes and the space menu button comes instead. The body key is "c" and the
  // channel's id.
  QTest::newRow("channel on the desktop")
      << 3 << "space"
      << "hash"
      << "general"
      << "  ·  Studio"
      << "Say hi" << QStringList{"pins", "search", "more", "mute", "members"} << "channel"
      << "c11";
  QTest::newRow("channel on the phone")
      << 4 << "space"
      << "hash"
      << "general"
      << ""
      << "Say hi" << QStringList{"pins", "search", "more", "mute", "members", "spaceMenu"}
      << "channel"
      << "c11";
  // Three loaded members make the subtitle "3 people". The title is the group's name and not that
  // of its channel, "chat".
  QTest::newRow("group, members loaded, no call")
      << 5 << "group"
      << ""
      << "Trip"
      << ""
      << "3 people" << QStringList{"groupCall", "pins", "search",  "addPeople",
                                   "more",      "mute", "members", "leaveGroup"}
      << "channel"
      << "c21";
  // The current room, 21, is the group's own channel, so the button to start its call is gone.
  // Without a member count the subtitle falls back to "Group chat".
  QTest::newRow("group in its own voice room call, members not loaded")
      << 6 << "group"
      << ""
      << "Trip"
      << ""
      << "Group chat"
      << QStringList{"pins", "search", "addPeople", "more", "mute", "members", "leaveGroup"}
      << "channel"
      << "c21";
  // Room 99 is some other call, so the group's call button is offered again.
  QTest::newRow("group in another call")
      << 7 << "group"
      << ""
      << "Trip"
      << ""
      << "Group chat" << QStringList{"groupCall", "pins", "search",  "addPeople",
                                     "more",      "mute", "members", "leaveGroup"}
      << "channel"
      << "c21";
  // The input names the peer by id alone, so the title stays empty. The body key is "d" and the
  // peer's id, which keeps it apart from a channel with the same number.
  QTest::newRow("direct, idle") << 8 << "direct"
                                << ""
                                << ""
                                << ""
                                << "Idle"
                                << QStringList{"voiceCall", "videoCall", "pins", "search", "more"}
                                << "dm"
                                << "d7";
  // Blocking takes away both call buttons and leaves the rest. The activity takes the place of the
  // status word in the subtitle.
  QTest::newRow("direct, blocked, with an activity") << 9 << "direct"
                                                     << ""
                                                     << ""
                                                     << ""
                                                     << "Playing Chess" << conversation << "dm"
                                                     << "d7";
  // Case 10 has no branch in headerCases, so the input keeps its defaults; with nothing selected
  // the header is that of the friends page.
  QTest::newRow("nothing selected") << 10 << "friends"
                                    << "people"
                                    << "Friends"
                                    << ""
                                    << "" << QStringList{} << "friends"
                                    << "";
  // The selected id is 5, but no server comes with it. The header stays that of a space, with an
  // empty title, and does not jump to the friends page.
  QTest::newRow("a selected server missing from the list") << 11 << "space"
                                                           << "hash"
                                                           << ""
                                                           << ""
                                                           << "" << QStringList{"members"} << "pick"
                                                           << "";
}

void PanesTest::headerCases() {
  QFETCH(int, which);
  UiChannel general = channel(11, QStringLiteral("general"));
  general.topic = QStringLiteral("Say hi");
  const UiServer studio = server(1, QStringLiteral("Studio"), {general});
  UiServer trip = server(2, QStringLiteral("Trip"), {channel(21, QStringLiteral("chat"))});
  trip.group = true;
  ChatHeaderInput in;
  switch (which) {
    case 0:
      in.homeOpen = true;
      break;
    // Cases that differ only in being on the phone share a branch, so the rest of their input
    // cannot drift apart.
    case 1:
    case 2:
      in.serverId = 1;
      in.server = studio;
      in.phone = which == 2;
      break;
    case 3:
    case 4:
      in.serverId = 1;
      in.server = studio;
      in.channel = general;
      in.phone = which == 4;
      break;
    // The three group cases share everything but the member count and the current room, the two
    // values their rows are about.
    case 5:
    case 6:
    case 7:
      in.serverId = 2;
      in.server = trip;
      in.channel = trip.channels[0];
      in.inGroup = true;
      if (which == 5)
        in.groupMembers = 3;
      if (which == 6)
        in.currentRoom = 21;
      if (which == 7)
        in.currentRoom = 99;
      break;
    case 8:
      in.peer = 7;
      in.peerStatus = UiStatus::idle;
      break;
    case 9:
      in.peer = 7;
      in.peerBlocked = true;
      in.peerActivity = QStringLiteral("Playing Chess");
      break;
    case 11:
      in.serverId = 5;
      break;
    default:
      break;
  }
  // All the header depends on goes in through this one value, so no state or session is needed.
  const ChatHeader h = chatHeaderFor(in);
  // QTEST compares with the column of that name in the current row.
  QTEST(h.kind, "kind");
  QTEST(h.leadingIcon, "icon");
  QTEST(h.title, "title");
  QTEST(h.titleSuffix, "suffix");
  QTEST(h.subtitle, "subtitle");
  QTEST(visibleButtons(h), "buttons");
  QTEST(h.body, "body");
  QTEST(h.bodyKey, "key");
  // These two are tied to case numbers instead of columns: the subtitle is an activity in case 9
  // alone, and the voice banner shows in the group cases, 5 to 7, whether a call is on or not.
  QCOMPARE(h.subtitleIsActivity, which == 9);
  QCOMPARE(h.voiceBanner, which >= 5 && which <= 7);
}

void PanesTest::headerChannelIconsAndMute() {
  struct Case {
    const char* what;
    bool announcement, forum, everyone, voice;
    const char* icon;
  };
  // The order of the rules: announcement wins over forum, and forum wins over the lock, as the
  // second case is not visible to everyone and still shows "forum". Voice leaves the icon alone
  // and only brings the banner.
  const Case cases[] = {
      {"announcement and forum", true, true, true, false, "megaphone"},
      {"forum", false, true, false, false, "forum"},
      {"visible to everyone", false, false, true, false, "hash"},
      {"not visible to everyone", false, false, false, false, "lock"},
      {"voice channel", false, false, true, true, "hash"},
  };
  for (const Case& c : cases) {
    UiChannel ch = channel(11, QStringLiteral("x"));
    ch.announcement = c.announcement;
    ch.forum = c.forum;
    ch.everyone = c.everyone;
    ch.voice = c.voice;
    ChatHeaderInput in;
    in.serverId = 1;
    in.server = server(1, QStringLiteral("S"), {ch});
    in.channel = ch;
    const ChatHeader h = chatHeaderFor(in);
    // The loop has no data rows to name a failure, so the case's own words are passed as the
    // message.
    QVERIFY2(h.leadingIcon == QLatin1String(c.icon), c.what);
    QVERIFY2(h.voiceBanner == c.voice, c.what);
  }
  // Only the channel's own mute key counts: a muted space leaves the
  // toggle reading "Mute channel".
  ChatHeaderInput in;
  // No server is given here, only its id: the mute button depends on the open channel.
  in.serverId = 1;
  in.channel = channel(11, QStringLiteral("x"));
  QVERIFY(chatHeaderFor(in).mute);
  QVERIFY(!chatHeaderFor(in).muted);
  in.channelMuted = true;
  QVERIFY(chatHeaderFor(in).muted);
  QCOMPARE(statusWord(UiStatus::doNotDisturb), QStringLiteral("Do not disturb"));
  QCOMPARE(statusWord(UiStatus::offline), QStringLiteral("Offline"));
}

void PanesTest::memberSectionsSplitByPresence() {
  const QList<UiMember> members{member(1, true, true), member(2), member(3, false, true)};
  // facts captures this map by reference, so giving it new values further down changes what the
  // next memberRows call sees.
  QHash<qint64, UiStatus> status{
      {1, UiStatus::offline}, {2, UiStatus::offline}, {3, UiStatus::offline}};
  // The activity given for member 2 differs from the status in its profile, which shows that a
  // row's line comes from the facts and not from the member.
  const auto facts = [&](const UiMember& m) {
    return MemberFacts{status.value(m.user),
                       m.user == 2 ? QStringLiteral("Playing Chess") : m.profile.status};
  };
  // All offline: ONLINE — 0 with no rows, then the dimmed Offline section.
  QList<QVariantMap> rows = memberRows(members, facts);
  QCOMPARE(outline(rows), (QStringList{"ONLINE — 0", "OFFLINE — 3", "1", "2", "3"}));
  // Rows 0 and 1 are the two headings, since nobody is online, so member 1 is row 2.
  QVERIFY(rows[2][QStringLiteral("offline")].toBool());
  // The owner bot carries both marks; the lines are what the facts say.
  QVERIFY(rows[2][QStringLiteral("owner")].toBool() && rows[2][QStringLiteral("bot")].toBool());
  QVERIFY(!rows[3][QStringLiteral("owner")].toBool() && !rows[3][QStringLiteral("bot")].toBool());
  QVERIFY(!rows[4][QStringLiteral("owner")].toBool() && rows[4][QStringLiteral("bot")].toBool());
  QCOMPARE(rows[3][QStringLiteral("line")].toString(), QStringLiteral("Playing Chess"));
  QCOMPARE(rows[4][QStringLiteral("line")].toString(), QStringLiteral("status of 3"));
  // Every present status is Online; nobody offline leaves no Offline section.
  status = {{1, UiStatus::online}, {2, UiStatus::idle}, {3, UiStatus::doNotDisturb}};
  // Idle and do not disturb count as online too, so the heading says 3.
  rows = memberRows(members, facts);
  QCOMPARE(outline(rows), (QStringList{"ONLINE — 3", "1", "2", "3"}));
  QVERIFY(!rows[1][QStringLiteral("offline")].toBool());
  // A split keeps the list's order within each section.
  status = {{1, UiStatus::offline}, {2, UiStatus::online}, {3, UiStatus::online}};
  // The members come in as 1, 2, 3; 2 and 3 stay in that order above, and 1 goes below.
  QCOMPARE(outline(memberRows(members, facts)),
           (QStringList{"ONLINE — 2", "2", "3", "OFFLINE — 1", "1"}));
  // The Online heading is there even without members, unlike the Offline one, which needs at least
  // one.
  QCOMPARE(outline(memberRows({}, facts)), QStringList{"ONLINE — 0"});
}

void PanesTest::memberRowsMoveInPlace() {
  const QList<UiMember> members{member(1), member(2), member(3)};
  QHash<qint64, UiStatus> status{
      {1, UiStatus::online}, {2, UiStatus::online}, {3, UiStatus::offline}};
  const auto facts = [&](const UiMember& m) {
    return MemberFacts{status.value(m.user), {}};
  };
  RowModel model;
  // Filled before the spies are made, so they count only what the later changes do.
  model.assign(memberRows(members, facts));
  QCOMPARE(outline(model.rows()), (QStringList{"ONLINE — 2", "1", "2", "OFFLINE — 1", "3"}));

  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // 1 goes offline: it moves below the Offline heading, both headings'
  // counts change, nothing is reset.
  status[1] = UiStatus::offline;
  // The whole list is built anew and handed over; the model works out the differences from the
  // rows it holds, here from heading, 1, 2, heading, 3 to heading, 2, heading, 1, 3.
  model.assign(memberRows(members, facts));
  QCOMPARE(outline(model.rows()), (QStringList{"ONLINE — 1", "2", "OFFLINE — 2", "1", "3"}));
  QCOMPARE(reset.count(), 0);
  // At least one, because the same result can be reached by different moves.
  QVERIFY(moved.count() >= 1);
  // The headings' texts change with their counts, yet no row is inserted or removed, so the model
  // cannot be matching rows by their text alone.
  QCOMPARE(inserted.count(), 0);
  QCOMPARE(removed.count(), 0);
  QVERIFY(changed.count() >= 3);  // the two headings and the member's dimming
  // Everyone back online: the Offline section goes row by row.
  status = {{1, UiStatus::online}, {2, UiStatus::online}, {3, UiStatus::online}};
  model.assign(memberRows(members, facts));
  QCOMPARE(outline(model.rows()), (QStringList{"ONLINE — 3", "1", "2", "3"}));
  // The one removal is the Offline heading; the rows of 1 and 3 are kept and end up under Online.
  // The spy stood at 0 before this step.
  QCOMPARE(removed.count(), 1);
  QCOMPARE(reset.count(), 0);
}

void PanesTest::inboxGathering() {
  const qint64 me = 1;
  const qint64 other = 2;
  // The divider, channel 100, gets messages and an unread count below as well, and nothing of it
  // may show up in the inbox.
  const UiServer space =
      server(10, QStringLiteral("Space"),
             {channel(100, QStringLiteral("Text"), UiChannelKind::divider),
              channel(101, QStringLiteral("general")), channel(102, QStringLiteral("quiet"))});
  UiServer group = server(20, QStringLiteral("Group"), {channel(201, QStringLiteral("chat"))});
  group.group = true;
  // Event starts are in microseconds while the rest of the test counts in milliseconds, so the
  // conversion is done in one place.
  const auto at = [](qint64 ms) {
    return std::chrono::sys_time<std::chrono::microseconds>(std::chrono::milliseconds(ms));
  };
  QHash<qint64, QList<UiMessage>> messages;
  // Recent, from someone else and naming the reader: it would count as a mention if its channel
  // were not a divider.
  messages[100] = {message(1, 100, other, kNow - kDay, mentioning(me, "in a divider"))};
  // Ids 2 to 4 lie around the limit of 14 days, 5 and 6 are recent but the reader's own or for
  // someone else, 7 to 9 are events, and 10 and 11 are neither mentions nor events, the last
  // without any text. Id 7 is the reader's own and is still listed: leaving out one's own messages
  // holds for mentions, not for events.
  messages[101] = {
      message(2, 101, other, kNow - 13 * kDay, mentioning(me, "13 days")),
      message(3, 101, other, kNow - 15 * kDay, mentioning(me, "15 days")),
      message(4, 101, other, kNow - 14 * kDay, mentioning(me, "exactly 14 days")),
      message(5, 101, me, kNow - kDay, mentioning(me, "my own")),
      message(6, 101, other, kNow - kDay, mentioning(3, "someone else")),
      message(7, 101, me, kNow - 100,
              content::eventMessage("started 59 min ago", at(kNow - 59 * 60'000), "here")),
      message(8, 101, other, kNow - 100,
              content::eventMessage("started 61 min ago", at(kNow - 61 * 60'000), "here")),
      message(9, 101, other, kNow - 100,
              content::eventMessage("tomorrow", at(kNow + kDay), "here")),
      message(10, 101, other, kNow - 5, QStringLiteral("plain")),
      message(11, 101, other, kNow - 5, std::nullopt),
  };
  // From a second server, so the results below also show that both lists are ordered across
  // servers and not one server after the other.
  messages[201] = {message(12, 201, other, kNow - 2 * kDay, mentioning(me, "group")),
                   message(13, 201, other, kNow - 100,
                           content::eventMessage("in an hour", at(kNow + 3'600'000), "there"))};
  // The divider's 4 is dropped for its kind and channel 102 for its zero, which leaves 101 with 2
  // and 201 with 1.
  const QHash<qint64, int> unread{{100, 4}, {101, 2}, {102, 0}, {201, 1}};
  // Messages are asked for by channel through a function. value() gives an empty list for channel
  // 102, which has none.
  const auto found = gatherInbox(
      {space, group}, unread, [&](qint64 c) { return messages.value(c); }, me, kNow);

  QCOMPARE(found.unread.size(), qsizetype{2});
  QCOMPARE(found.unread[0].channel.id, qint64{101});
  QCOMPARE(found.unread[0].count, 2);
  QCOMPARE(found.unread[1].channel.id, qint64{201});
  QCOMPARE(found.unread[1].server.id, qint64{20});

  QList<qint64> mentions;
  for (const auto& m : found.mentions)
    mentions << m.message.id;
  QCOMPARE(mentions,
           (QList<qint64>{12, 2}));  // newest first; 14 days and older, own and others' left out

  QStringList events;
  for (const auto& e : found.events)
    events << e.event.title;
  // Ordered by start, soonest first: 59 minutes ago, in an hour, in a day. The event that began 61
  // minutes ago is gone, while the one of 59 minutes is still shown.
  QCOMPARE(events, (QStringList{"started 59 min ago", "in an hour", "tomorrow"}));
  // Each entry carries the channel it was found in; here it is the group's.
  QCOMPARE(found.events[1].channel.id, qint64{201});
}

void PanesTest::greetingAndRequests() {
  // The hours tested lie on both sides of each change: 11 and 12 for noon, 17 and 18 for the
  // evening. Midnight already counts as morning.
  QCOMPARE(greetingFor(0), QStringLiteral("Good morning"));
  QCOMPARE(greetingFor(11), QStringLiteral("Good morning"));
  QCOMPARE(greetingFor(12), QStringLiteral("Good afternoon"));
  QCOMPARE(greetingFor(17), QStringLiteral("Good afternoon"));
  QCOMPARE(greetingFor(18), QStringLiteral("Good evening"));
  QCOMPARE(friendRequestsText(1), QStringLiteral("1 friend request"));
  QCOMPARE(friendRequestsText(2), QStringLiteral("2 friend requests"));
}

void PanesTest::youPageSecondLines() {
  // Turned into a map by key, so the checks do not depend on where a row stands; the one about the
  // first row asks youRows itself.
  const auto lines = [](const YouInput& in) {
    QMap<QString, QString> out;
    for (const QVariantMap& r : youRows(in))
      out.insert(r[QStringLiteral("key")].toString(), r[QStringLiteral("subtitle")].toString());
    return out;
  };
  YouInput none;
  auto l = lines(none);
  QCOMPARE(l[QStringLiteral("friends")], QString());
  QCOMPARE(l[QStringLiteral("blocked")], QStringLiteral("Nobody"));
  QCOMPARE(l[QStringLiteral("notifications")],
           QStringLiteral("Turn on notifications when the app is closed"));
  QCOMPARE(l[QStringLiteral("backup")], QStringLiteral("Use Veyra on your phone and PC"));
  // Asked with contains() because the row has to be absent, not just without a subtitle; reading
  // it with [] would put the key into the map.
  QVERIFY(!l.contains(QStringLiteral("admin")));

  // In order: friend requests waiting, people blocked, notifications on, backup on, admin.
  YouInput some{2, 3, true, true, true};
  l = lines(some);
  QCOMPARE(l[QStringLiteral("friends")], QStringLiteral("2 waiting"));
  QCOMPARE(l[QStringLiteral("blocked")], QStringLiteral("3 blocked"));
  QCOMPARE(l[QStringLiteral("notifications")], QStringLiteral("On, even when the app is closed"));
  QCOMPARE(l[QStringLiteral("backup")],
           QStringLiteral("On: sign in on other devices with your recovery code"));
  QCOMPARE(l[QStringLiteral("admin")],
           QStringLiteral("People, servers and stats (Orvek Industries admins)"));
  // A backup whose state is not known yet reads as none.
  YouInput unknown{1, 1, false, std::nullopt, false};
  // The backup is optional: nullopt is the time before its state is known, and it must not claim
  // that a backup is on.
  l = lines(unknown);
  QCOMPARE(l[QStringLiteral("friends")], QStringLiteral("1 waiting"));
  QCOMPARE(l[QStringLiteral("blocked")], QStringLiteral("1 blocked"));
  QCOMPARE(l[QStringLiteral("backup")], QStringLiteral("Use Veyra on your phone and PC"));
  QCOMPARE(youRows(none).first()[QStringLiteral("title")].toString(),
           QStringLiteral("Edit profile"));
}

void PanesTest::menuEntriesByAdmin() {
  // Dividers become "-", so one list of strings checks the entries and their grouping together.
  const auto keys = [](bool admin) {
    QStringList out;
    for (const QVariantMap& e : menuEntries(admin))
      out << (e[QStringLiteral("kind")] == QLatin1String("divider")
                  ? QStringLiteral("-")
                  : e[QStringLiteral("key")].toString());
    return out;
  };
  // The presence choices carry the prefix "p:", which keeps their keys apart from those of the
  // pages below them.
  const QStringList common{"card",        "-",      "p:online", "p:idle",  "p:dnd",
                           "p:invisible", "-",      "profile",  "qr",      "notifications",
                           "appearance",  "voice",  "activity", "desktop", "privacy",
                           "blocked",     "backup", "lock"};
  QCOMPARE(keys(false), common + QStringList({"-", "signout"}));
  // An admin gets one more entry in a group of its own, with a divider on each side; signing out
  // stays last.
  QCOMPARE(keys(true), common + QStringList({"-", "admin", "-", "signout"}));
  const QVariantList choices = presenceChoices();
  QCOMPARE(choices.size(), qsizetype{4});
  // The choice and its dot differ on purpose: someone invisible appears offline to others, and the
  // dot shows that.
  const QVariantMap invisible = choices[3].toMap();
  QCOMPARE(invisible[QStringLiteral("presence")].toString(), QStringLiteral("invisible"));
  QCOMPARE(invisible[QStringLiteral("dot")].toString(), QStringLiteral("offline"));
  QCOMPARE(invisible[QStringLiteral("label")].toString(), QStringLiteral("Invisible"));
}

// On a real state: a member list shows the spinner while it loads, then the
// failure when the load is refused; "Try again" loads the list.
void PanesTest::memberPanelLoadsFailsAndRetries() {
  using vel::app::test::get;
  using vel::app::test::User;
  using vel::app::test::waitUntil;
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  vel::devserver::TestServer server;
  const QString url = QString::fromStdString(server.ws_url());
  // The user's own folder under the temporary one; it is made before the user is given its path.
  QDir().mkpath(dir.filePath(QStringLiteral("pane_unit")));
  User user(get(MessengerApp::register_(url, QStringLiteral("pane_unit")), 30'000), url,
            dir.filePath(QStringLiteral("pane_unit")));
  AppState& state = *user.state;
  get(state.start(), 30'000);
  // Made through the core and not the state, so it does not become the selected server: the panel
  // has to start with nothing to show.
  const qint64 space = get(user.core.createServer(QStringLiteral("Quiet")));
  get(state.refreshServers());

  MemberSections sections;
  sections.setState(&state);
  // With a state but no selected server there is nothing to load, which is a phase apart from
  // loading and from an empty list.
  QCOMPARE(sections.phase(), QStringLiteral("none"));
  QCOMPARE(sections.rows()->count(), 0);

  // The load is refused: the spinner shows until the answer, then the
  // failure.
  server.script<vel::wire::client_msg::ServerMembers>(
      vel::devserver::Script::error("members are not available"), state.myId());
  (void)state.selectServer(space);
  // The selection above is not waited for, so this is read before the refusal has been handled;
  // waiting first would skip past the spinner.
  QCOMPARE(sections.phase(), QStringLiteral("loading"));
  QVERIFY(waitUntil([&] { return sections.phase() == QLatin1String("failed"); }));
  QCOMPARE(sections.rows()->count(), 0);

  // The scripted refusal answered the first request; this one gets the real list. The selection is
  // not touched, so retry() has to load for the server already selected.
  sections.retry();
  QVERIFY(waitUntil([&] { return sections.phase() == QLatin1String("list"); }));
  // The space's only member is the user who made it, shown as online and, in the check below,
  // marked as its owner.
  QCOMPARE(outline(sections.rows()->rows()),
           (QStringList{"ONLINE — 1", QString::number(state.myId())}));
  QVERIFY(sections.rows()->rows()[1][QStringLiteral("owner")].toBool());
  // Every request sent so far is answered before the session goes (one
  // connection answers in order), so no answer outlives the application.
  (void)get(user.core.servers());
}

// The selection keeps the last direct peer when a space opens; the header
// hands on the space's channel alone, so the pane's chat view, its pins and
// its search are the channel's.
void PanesTest::aSpaceAfterADirectConversationHandsOnNoPeer() {
  using vel::app::test::get;
  using vel::app::test::User;
  using vel::app::test::waitUntil;
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  vel::devserver::TestServer server;
  const QString url = QString::fromStdString(server.ws_url());
  QDir().mkpath(dir.filePath(QStringLiteral("pane_peer")));
  User user(get(MessengerApp::register_(url, QStringLiteral("pane_peer")), 30'000), url,
            dir.filePath(QStringLiteral("pane_peer")));
  AppState& state = *user.state;
  get(state.start(), 30'000);
  get(state.createServer(QStringLiteral("Peerless")), 30'000);
  // Creating a space selects it and a channel of it; both ids are kept to come back to after the
  // direct conversation.
  const qint64 space = *state.serverId();
  const qint64 channel = *state.channelId();
  // Nobody has this id on the server. Selecting a direct conversation and showing its header does
  // not need the other account.
  const qint64 peer = 4242;

  ChatHeaderModel header;
  header.setState(&state);
  // Nothing is called on the header from here on: it has to follow the state's selection by
  // itself.
  state.selectDm(peer);
  QCOMPARE(header.kind(), QStringLiteral("direct"));
  QCOMPARE(header.peerValue(), QVariant::fromValue(peer));
  QCOMPARE(header.bodyKey(), QStringLiteral("d4242"));

  get(state.selectServer(space, channel), 30'000);
  // The premise of the test: the state still remembers the peer. If it forgot it, the last check
  // would pass without the header leaving anything out.
  QCOMPARE(state.dmPeer(), std::optional<qint64>(peer));
  QCOMPARE(header.kind(), QStringLiteral("space"));
  QCOMPARE(header.body(), QStringLiteral("channel"));
  QCOMPARE(header.channelIdValue(), QVariant::fromValue(channel));
  // No peer is an invalid value and not an id of 0, so it cannot be taken for a real one.
  QVERIFY(!header.peerValue().isValid());
  (void)get(user.core.servers());
}

// Signing out releases the core while the home inbox is still shown: its
// refreshes keep what it showed instead of asking the gone session.
void PanesTest::inboxOutlivesTheSession() {
  using vel::app::test::get;
  using vel::app::test::User;
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  vel::devserver::TestServer server;
  const QString url = QString::fromStdString(server.ws_url());
  QDir().mkpath(dir.filePath(QStringLiteral("pane_inbox")));
  User user(get(MessengerApp::register_(url, QStringLiteral("pane_inbox")), 30'000), url,
            dir.filePath(QStringLiteral("pane_inbox")));
  AppState& state = *user.state;
  get(state.start(), 30'000);

  InboxModel inbox;
  inbox.setState(&state);
  // Kept from the time the session was alive, as the text that both later checks compare with.
  const QString greeting = inbox.greeting();
  // Only the end is checked, since the beginning depends on the hour at which the test runs.
  QVERIFY(greeting.endsWith(QStringLiteral("pane_inbox")));

  get(state.signOut(), 30'000);
  QVERIFY(state.signedOut());
  // A refresh asked for directly while the model still points at the signed-out state: the name is
  // no longer to be had from the core, so the old greeting has to stay.
  inbox.refresh();
  QCOMPARE(inbox.greeting(), greeting);
  // The change notices of the sign-out reach the inbox on a later turn.
  QCoreApplication::processEvents();
  QCOMPARE(inbox.greeting(), greeting);
}

// Without a sound device the call cannot start: it ends with the reason,
// which the end capsule shows, and the call buttons' answer does not fail
// with it a second time (no toast beside the capsule).
void PanesTest::aCallThatCannotStartShowsItsReasonOnce() {
  using vel::app::test::get;
  using vel::app::test::User;
  using vel::app::test::waitUntil;
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  vel::devserver::TestServer server;
  const QString url = QString::fromStdString(server.ws_url());
  QDir().mkpath(dir.filePath(QStringLiteral("pane_nocall")));
  User user(get(MessengerApp::register_(url, QStringLiteral("pane_nocall")), 30'000), url,
            dir.filePath(QStringLiteral("pane_nocall")));
  AppState& state = *user.state;
  get(state.start(), 30'000);

  ChatHeaderModel header;
  header.setState(&state);
  state.selectDm(4242);
  QCOMPARE(header.kind(), QStringLiteral("direct"));
  // Voice and video take the same way here. The second round also shows that a call that failed to
  // start does not stand in the way of the next.
  for (const bool video : {false, true}) {
    // The spies are connected before the event loop turns again, so the outcome cannot be missed.
    // After the wait only they are read, as the call itself may be gone by then.
    PendingCall* call = header.startCall(video);
    QSignalSpy failed(call, &PendingCall::failed);
    QSignalSpy done(call, &PendingCall::done);  // the call goes once done
    QVERIFY(waitUntil([&] { return done.count() > 0; }));
    // The call's answer reports done and not failed: the reason is left to the call state, read
    // below, which keeps it after the end.
    QCOMPARE(failed.count(), 0);
    QVERIFY(!state.calls().inCall());
    QCOMPARE(state.calls().endReason(), std::optional<QString>(NoMediaStack::kNoMediaText));
  }
}

// No window is opened anywhere above, so a core application is enough for the models, their
// signals and the timed waits.
QTEST_GUILESS_MAIN(PanesTest)

#include "panes_test.moc"
