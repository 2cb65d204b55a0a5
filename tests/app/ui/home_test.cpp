// The home shell's view models: the layout by width, the rail's figures,
// the channel rows and their order, the space menu by permission; then the
// same models and the phone tabs on real sessions against an in-process
// development server.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/bindings/api.hpp"
#include "app/bindings/exceptions.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/home/home_layout.hpp"
#include "app/ui/home/nav_counts.hpp"
#include "app/ui/home/space_channel_model.hpp"
#include "app/ui/home/space_menu_model.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

using namespace vel::app;
using vel::app::test::failureOf;
using vel::app::test::get;
using vel::app::test::User;
using vel::app::test::waitUntil;

Q_DECLARE_METATYPE(HomeLayout::Selection)
Q_DECLARE_METATYPE(NavCounts::RailInput)
Q_DECLARE_METATYPE(NavCounts::MessagesTap)

namespace {

UiChannel channel(qint64 id, const QString& name, UiChannelKind kind = UiChannelKind::text) {
  UiChannel c;
  c.id = id;
  c.name = name;
  c.kind = kind;
  c.everyone = true;
  return c;
}

UiServer server(qint64 id, QList<UiChannel> channels, bool group = false) {
  UiServer s;
  s.id = id;
  s.name = QStringLiteral("S%1").arg(id);
  s.channels = std::move(channels);
  s.group = group;
  return s;
}

QStringList values(const QList<SpaceMenuModel::Entry>& entries) {
  QStringList out;
  for (const auto& e : entries)
    out << e.value;
  return out;
}

QStringList values(const QVariantList& entries) {
  QStringList out;
  for (const QVariant& e : entries)
    out << e.toMap().value(QStringLiteral("value")).toString();
  return out;
}

}  // namespace

class HomeTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Pure rules.
  void layoutByWidth_data();
  void layoutByWidth();
  void railSelection_data();
  void railSelection();
  void updateBannerText();
  void menuEntriesByPermission_data();
  void menuEntriesByPermission();
  void badgeSums();
  void reorderIds();
  void channelIconsAndTrailingControls_data();
  void channelIconsAndTrailingControls();
  void channelRowsOfASpace();

  // On real sessions.
  void initTestCase();
  void channelModelFollowsSelectionAndPermission();
  void railCountsAndSelection();
  void menuOfOwnerAndMember();
  void phoneTabsChangeTheSelection();
  void leavingASpace();
  void layoutFollowsTheState();
  void cleanupTestCase();

 private:
  std::unique_ptr<User> makeUser(const QString& handle);

  QTemporaryDir _dir;
  std::unique_ptr<vel::devserver::TestServer> _server;
  QString _url;
  // alice owns "Guild" (a divider, general, a voice room) and "Headings"
  // (only a divider); bob is a plain member of both.
  std::unique_ptr<User> _alice;
  std::unique_ptr<User> _bob;
  qint64 _guild = 0;
  qint64 _headings = 0;
  qint64 _general = 0;
  qint64 _voice = 0;
};

// ------------------------------------------------------------------ rules

void HomeTest::layoutByWidth_data() {
  QTest::addColumn<qreal>("width");
  QTest::addColumn<HomeLayout::Selection>("selection");
  QTest::addColumn<bool>("showMembers");
  QTest::addColumn<bool>("phone");
  QTest::addColumn<bool>("column");  // the conversation column
  QTest::addColumn<QString>("centre");
  QTest::addColumn<bool>("memberColumn");
  QTest::addColumn<bool>("drawer");
  QTest::addColumn<bool>("membersAction");

  const HomeLayout::Selection none;
  HomeLayout::Selection space;
  space.server = true;
  HomeLayout::Selection group = space;
  group.group = true;
  HomeLayout::Selection peer;
  peer.peer = true;
  HomeLayout::Selection home;
  home.homeOpen = true;
  HomeLayout::Selection friends;
  friends.friends = friends.chatOpen = true;
  const QString conv = QStringLiteral("conversations");
  const QString chat = QStringLiteral("chat");

  QTest::newRow("699 phone") << 699.0 << none << true << true << false << chat << false << false
                             << false;
  QTest::newRow("700 desktop") << 700.0 << none << true << false << false << conv << false << false
                               << false;
  QTest::newRow("899 messages: the list fills the centre")
      << 899.0 << none << true << false << false << conv << false << false << false;
  QTest::newRow("900 messages: a column and the chat pane")
      << 900.0 << none << true << false << true << chat << false << false << false;
  QTest::newRow("800 group chat: the chat pane")
      << 800.0 << group << true << false << false << chat << false << true << true;
  QTest::newRow("899 peer: the chat pane")
      << 899.0 << peer << true << false << false << chat << false << false << false;
  QTest::newRow("900 group: column beside the chat")
      << 900.0 << group << true << false << true << chat << false << true << true;
  QTest::newRow("899 space: no column")
      << 899.0 << space << true << false << false << chat << false << true << true;
  QTest::newRow("900 space: no column")
      << 900.0 << space << true << false << false << chat << false << true << true;
  QTest::newRow("1149 space: the drawer")
      << 1149.0 << space << true << false << false << chat << false << true << true;
  QTest::newRow("1150 space: the member column")
      << 1150.0 << space << true << false << false << chat << true << false << true;
  QTest::newRow("1150 space, members hidden")
      << 1150.0 << space << false << false << false << chat << false << false << true;
  QTest::newRow("1149 space, members hidden: still the drawer")
      << 1149.0 << space << false << false << false << chat << false << true << true;
  QTest::newRow("1150 no server: no members")
      << 1150.0 << none << true << false << true << chat << false << false << false;
  QTest::newRow("1150 group: member column")
      << 1150.0 << group << true << false << true << chat << true << false << true;
  QTest::newRow("800 friends chosen: the friends page fills the centre")
      << 800.0 << friends << true << false << false << chat << false << false << false;
  QTest::newRow("900 friends chosen: the page beside the column")
      << 900.0 << friends << true << false << true << chat << false << false << false;
  QTest::newRow("800 home: the chat pane")
      << 800.0 << home << true << false << false << chat << false << false << false;
  QTest::newRow("400 phone space: drawer on the chat page")
      << 400.0 << space << true << true << false << chat << false << true << true;
}

void HomeTest::layoutByWidth() {
  QFETCH(qreal, width);
  QFETCH(HomeLayout::Selection, selection);
  QFETCH(bool, showMembers);
  const auto layout = HomeLayout::decide(width, selection, showMembers);
  QTEST(layout.phone, "phone");
  QTEST(layout.conversationColumn, "column");
  QTEST(layout.centre, "centre");
  QTEST(layout.memberColumn, "memberColumn");
  QTEST(layout.memberDrawer, "drawer");
  QTEST(layout.membersAction, "membersAction");
  QCOMPARE(layout.wide, width >= 1150);
  QCOMPARE(layout.inMessages, !selection.homeOpen && (!selection.server || selection.group));

  // The phone's chat page: only with the chat open and home closed.
  HomeLayout::Selection open = selection;
  open.chatOpen = true;
  QCOMPARE(HomeLayout::decide(width, open, showMembers).phoneChat, width < 700 && !open.homeOpen);
  open.homeOpen = true;
  QVERIFY(!HomeLayout::decide(width, open, showMembers).phoneChat);
}

void HomeTest::railSelection_data() {
  QTest::addColumn<NavCounts::RailInput>("input");
  QTest::addColumn<bool>("home");
  QTest::addColumn<bool>("messages");
  QTest::addColumn<bool>("friends");
  QTest::addColumn<NavCounts::MessagesTap>("tap");
  using Tap = NavCounts::MessagesTap;

  QTest::newRow("nothing selected: Messages")
      << NavCounts::RailInput{} << false << true << false << Tap::nothing;
  QTest::newRow("home") << NavCounts::RailInput{.homeOpen = true} << true << false << false
                        << Tap::dropServer;
  QTest::newRow("a space") << NavCounts::RailInput{.server = true} << false << false << false
                           << Tap::dropServer;
  QTest::newRow("a group chat: Messages") << NavCounts::RailInput{.server = true, .group = true}
                                          << false << true << false << Tap::nothing;
  QTest::newRow("the friends page: Friends and Messages")
      << NavCounts::RailInput{.friendsOpen = true} << false << true << true << Tap::closeFriends;
}

void HomeTest::railSelection() {
  QFETCH(NavCounts::RailInput, input);
  const auto rail = NavCounts::railFor(input);
  QTEST(rail.home, "home");
  QTEST(rail.messages, "messages");
  QTEST(rail.friends, "friends");
  QFETCH(NavCounts::MessagesTap, tap);
  QVERIFY(rail.messagesTap == tap);
}

void HomeTest::updateBannerText() {
  QCOMPARE(HomeLayout::percentOf(0.456), 46);
  QCOMPARE(HomeLayout::percentOf(0), 0);
  QCOMPARE(HomeLayout::percentOf(0.125), 13);  // halves away from zero
  QCOMPARE(HomeLayout::percentOf(1), 100);
  QCOMPARE(HomeLayout::updateTextFor(QStringLiteral("2.1.0"), std::nullopt),
           QStringLiteral("Veyra 2.1.0 is available. Tap to update."));
  QCOMPARE(HomeLayout::updateTextFor(QStringLiteral("2.1.0"), 0.456),
           QStringLiteral("Downloading Veyra 2.1.0… 46%"));
  QCOMPARE(HomeLayout::updateTextFor(QStringLiteral("2.1.0"), 0.0),
           QStringLiteral("Downloading Veyra 2.1.0… 0%"));
}

void HomeTest::menuEntriesByPermission_data() {
  QTest::addColumn<qint64>("perms");
  QTest::addColumn<bool>("owner");
  QTest::addColumn<bool>("muted");
  QTest::addColumn<QStringList>("entries");
  QTest::addColumn<QString>("muteLabel");

  const QStringList all{"invite",      "settings", "channel", "divider",
                        "leaderboard", "profile",  "mute",    "leave"};
  QStringList owned = all;
  owned.removeLast();
  QTest::newRow("plain member") << qint64{0} << false << false
                                << QStringList{"leaderboard", "profile", "mute", "leave"} << "Mute";
  QTest::newRow("only create invites")
      << qint64{16} << false << false
      << QStringList{"invite", "leaderboard", "profile", "mute", "leave"} << "Mute";
  QTest::newRow("only manage channels")
      << qint64{4} << false << false
      << QStringList{"channel", "divider", "leaderboard", "profile", "mute", "leave"} << "Mute";
  for (const qint64 bit : {2, 8, 32, 256, 1024, 2048})
    QTest::addRow("settings by bit %lld", static_cast<long long>(bit))
        << bit << false << false
        << QStringList{"settings", "leaderboard", "profile", "mute", "leave"} << "Mute";
  QTest::newRow("administrator") << qint64{1} << false << false << all << "Mute";
  QTest::newRow("owner") << qint64{4095} << true << false << owned << "Mute";
  QTest::newRow("muted member") << qint64{0} << false << true
                                << QStringList{"leaderboard", "profile", "mute", "leave"}
                                << "Unmute";
}

void HomeTest::menuEntriesByPermission() {
  QFETCH(qint64, perms);
  QFETCH(bool, owner);
  QFETCH(bool, muted);
  const auto entries = SpaceMenuModel::entriesFor(
      [perms](qint64 bits) { return SpaceMenuModel::holds(perms, bits); }, owner, muted);
  QTEST(values(entries), "entries");
  for (const auto& e : entries) {
    if (e.value == QLatin1String("mute")) {
      QTEST(e.label, "muteLabel");
      QCOMPARE(e.icon, muted ? QStringLiteral("bell") : QStringLiteral("bell-off"));
    }
    if (e.value == QLatin1String("invite"))
      QCOMPARE(e.tone, QStringLiteral("accent"));
    if (e.value == QLatin1String("leave"))
      QCOMPARE(e.tone, QStringLiteral("danger"));
  }
}

void HomeTest::badgeSums() {
  const QHash<qint64, int> unread{{11, 2}, {12, 3}, {21, 5}, {31, 7}};
  const QHash<qint64, int> unreadDm{{100, 1}, {101, 4}};
  const QList<UiServer> groups{server(2, {channel(21, "g")}, true),
                               server(4, {channel(41, "quiet")}, true)};
  const UiServer space =
      server(1, {channel(10, "Text", UiChannelKind::divider), channel(11, "a"), channel(12, "b")});
  QCOMPARE(NavCounts::spaceUnread(space, unread), 5);
  QCOMPARE(NavCounts::spaceUnread(server(9, {}), unread), 0);
  // Direct messages, group channels and friend requests; space channels
  // (11, 12) and channels of no group (31) do not count.
  QCOMPARE(NavCounts::messagesCount(unreadDm, groups, unread, 2), 1 + 4 + 5 + 2);
  QCOMPARE(NavCounts::messagesCount({}, {}, unread, 2), 2);
  QCOMPARE(NavCounts::messagesCount({}, {}, {}, 0), 0);
}

void HomeTest::reorderIds() {
  const QList<qint64> ids{1, 2, 3};
  QCOMPARE(SpaceChannelModel::reordered(ids, 0, 2), (QList<qint64>{2, 3, 1}));
  QCOMPARE(SpaceChannelModel::reordered(ids, 2, 0), (QList<qint64>{3, 1, 2}));
  QCOMPARE(SpaceChannelModel::reordered(ids, 1, 2), (QList<qint64>{1, 3, 2}));
  // Dropped where it was, or outside the list: nothing to send.
  QVERIFY(SpaceChannelModel::reordered(ids, 1, 1).isEmpty());
  QVERIFY(SpaceChannelModel::reordered(ids, -1, 1).isEmpty());
  QVERIFY(SpaceChannelModel::reordered(ids, 0, 3).isEmpty());
  QVERIFY(SpaceChannelModel::reordered({}, 0, 0).isEmpty());
}

void HomeTest::channelIconsAndTrailingControls_data() {
  QTest::addColumn<bool>("voice");
  QTest::addColumn<bool>("announcement");
  QTest::addColumn<bool>("forum");
  QTest::addColumn<bool>("everyone");
  QTest::addColumn<bool>("inRoom");
  QTest::addColumn<QString>("icon");
  QTest::addColumn<QString>("member");   // the trailing control of a plain member
  QTest::addColumn<QString>("manager");  // … and of a manager

  QTest::newRow("voice in room") << true << false << false << true << true << "sound-wave"
                                 << ""
                                 << "settings";
  QTest::newRow("voice") << true << false << false << true << false << "speaker"
                         << "join"
                         << "settings";
  QTest::newRow("private voice: never the padlock")
      << true << false << false << false << false << "speaker"
      << "join"
      << "settings";
  QTest::newRow("private announcement: the megaphone")
      << false << true << false << false << false << "megaphone"
      << ""
      << "settings";
  QTest::newRow("forum") << false << false << true << true << false << "forum"
                         << ""
                         << "settings";
  QTest::newRow("public text") << false << false << false << true << false << "hash"
                               << ""
                               << "settings";
  QTest::newRow("private text") << false << false << false << false << false << "lock"
                                << ""
                                << "settings";
}

void HomeTest::channelIconsAndTrailingControls() {
  UiChannel c = channel(5, QStringLiteral("c"));
  QFETCH(bool, voice);
  QFETCH(bool, announcement);
  QFETCH(bool, forum);
  QFETCH(bool, everyone);
  QFETCH(bool, inRoom);
  c.voice = voice;
  c.announcement = announcement;
  c.forum = forum;
  c.everyone = everyone;
  QTEST(SpaceChannelModel::iconFor(c, inRoom), "icon");
  QTEST(SpaceChannelModel::trailingFor(false, c, inRoom), "member");
  QTEST(SpaceChannelModel::trailingFor(true, c, inRoom), "manager");
}

void HomeTest::channelRowsOfASpace() {
  UiChannel voice = channel(13, QStringLiteral("Lounge"));
  voice.voice = true;
  const UiServer space = server(
      1, {channel(10, QStringLiteral("Text channels"), UiChannelKind::divider),
          channel(11, QStringLiteral("general")), channel(12, QStringLiteral("news")), voice});
  const auto rows = SpaceChannelModel::rowsFor(space, {{11, 0}, {12, 3}}, 11, 13, false);
  QCOMPARE(rows.size(), qsizetype{4});
  QVERIFY(rows[0].divider);
  QVERIFY(!rows[1].divider && rows[1].selected && rows[1].unread == 0);
  QVERIFY(!rows[2].selected);
  QCOMPARE(rows[2].unread, 3);
  QVERIFY(rows[3].live);
  QCOMPARE(rows[3].icon, QStringLiteral("sound-wave"));
  QCOMPARE(rows[3].trailing, QString());
}

// --------------------------------------------------------- real sessions

std::unique_ptr<User> HomeTest::makeUser(const QString& handle) {
  return vel::app::test::registerUser(_dir, _url, handle);
}

void HomeTest::initTestCase() {
  QVERIFY(_dir.isValid());
  get(VelLib::init(), 30'000);
  _server = std::make_unique<vel::devserver::TestServer>();
  _url = QString::fromStdString(_server->ws_url());
  _alice = makeUser(QStringLiteral("alice"));
  _bob = makeUser(QStringLiteral("bob"));
  get(_alice->state->start(), 30'000);
  get(_bob->state->start(), 30'000);
  AppState& alice = *_alice->state;
  get(alice.createServer(QStringLiteral("Guild")), 30'000);
  _guild = *alice.serverId();
  _general = *alice.channelId();
  get(alice.createVoiceChannel(QStringLiteral("Lounge")), 30'000);
  // serverById answers a copy: keep it for the loop.
  const UiServer guild = *alice.serverById(_guild);
  for (const UiChannel& c : guild.channels)
    if (c.voice)
      _voice = c.id;
  QVERIFY(_voice != 0);
  // A space whose only row is a divider.
  get(alice.createServer(QStringLiteral("Headings")), 30'000);
  _headings = *alice.serverId();
  const UiServer headings = *alice.serverById(_headings);
  for (const UiChannel& c : headings.channels)
    if (c.kind == UiChannelKind::text)
      get(alice.core().deleteChannel(c.id), 30'000);
  get(alice.refreshServers());
  for (const qint64 space : {_guild, _headings})
    get(_bob->state->joinServer(get(alice.core().createInvite(space, false))), 30'000);
}

void HomeTest::cleanupTestCase() {
  _bob.reset();
  _alice.reset();
  _server.reset();
}

void HomeTest::channelModelFollowsSelectionAndPermission() {
  AppState& alice = *_alice->state;
  AppState& bob = *_bob->state;
  get(alice.selectServer(_guild));

  SpaceChannelModel mine;
  mine.setState(&alice);
  mine.setServerId(_guild);
  QVERIFY(mine.mayManage());
  QVERIFY(!mine.notAdded());
  QCOMPARE(mine.rowCount(), 3);
  const auto heading = mine.index(0);
  QCOMPARE(heading.data(SpaceChannelModel::KindRole).toString(), QStringLiteral("divider"));
  QCOMPARE(heading.data(SpaceChannelModel::HeadingRole).toString(),
           QStringLiteral("TEXT CHANNELS"));
  QCOMPARE(mine.index(1).data(SpaceChannelModel::SelectedRole).toBool(), true);
  QCOMPARE(mine.index(2).data(SpaceChannelModel::TrailingRole).toString(),
           QStringLiteral("settings"));

  // Not the selected space: no managing, and nothing shows as selected.
  get(alice.selectServer(_headings));
  QVERIFY(!mine.mayManage());
  QCOMPARE(mine.index(1).data(SpaceChannelModel::SelectedRole).toBool(), false);
  QCOMPARE(mine.index(2).data(SpaceChannelModel::TrailingRole).toString(), QStringLiteral("join"));

  // A plain member: the join button on the voice channel, no cog.
  get(bob.selectServer(_guild));
  SpaceChannelModel theirs;
  theirs.setState(&bob);
  theirs.setServerId(_guild);
  QVERIFY(!theirs.mayManage());
  QCOMPARE(theirs.index(1).data(SpaceChannelModel::TrailingRole).toString(), QString());
  QCOMPARE(theirs.index(2).data(SpaceChannelModel::TrailingRole).toString(),
           QStringLiteral("join"));
  QCOMPARE(theirs.index(2).data(SpaceChannelModel::IconRole).toString(), QStringLiteral("speaker"));

  // Only a divider: the "not added" notice.
  SpaceChannelModel headings;
  headings.setState(&bob);
  headings.setServerId(_headings);
  QCOMPARE(headings.rowCount(), 1);
  QVERIFY(headings.notAdded());

  // A reorder changes the rows in place: the moved row moves, no reset.
  QSignalSpy resets(&mine, &QAbstractItemModel::modelReset);
  QSignalSpy moves(&mine, &QAbstractItemModel::rowsMoved);
  get(alice.selectServer(_guild));
  const QVariantList ids = mine.reorderedIds(0, 2);
  QCOMPARE(ids.size(), 3);
  QList<qint64> order;
  for (const QVariant& id : ids)
    order << id.toLongLong();
  get(alice.reorderChannels(order), 30'000);
  QVERIFY(moves.count() >= 1);
  QCOMPARE(resets.count(), 0);
  QCOMPARE(mine.index(2).data(SpaceChannelModel::KindRole).toString(), QStringLiteral("divider"));
  QCOMPARE(mine.index(0).data(SpaceChannelModel::ChannelIdRole).toLongLong(), _general);
}

void HomeTest::railCountsAndSelection() {
  AppState& alice = *_alice->state;
  AppState& bob = *_bob->state;
  bob.selectHome();
  NavCounts counts;
  counts.setState(&bob);
  QVERIFY(counts.homeSelected());
  QVERIFY(!counts.inMessagesNow());
  QVERIFY(!counts.friendsSelected());
  QCOMPARE(counts.spaces()->rowCount(), 2);
  QVERIFY(counts.hasSpaces());

  // A message in a channel bob is not looking at counts for its space and
  // not for messages; a friend request counts for friends and messages.
  get(alice.sendRaw(QStringLiteral("hello"), _general, std::nullopt), 30'000);
  QVERIFY(waitUntil([&] { return counts.unreadOfSpace(_guild) >= 1; }));
  QCOMPARE(counts.spacesTotal(), counts.unreadOfSpace(_guild));
  QCOMPARE(counts.messages(), 0);
  get(alice.addFriend(bob.myId()), 30'000);
  QVERIFY(waitUntil([&] { return counts.friends() == 1; }));
  QCOMPARE(counts.messages(), 1);

  bob.selectFriends();
  QVERIFY(counts.friendsSelected() && counts.messagesSelected() && !counts.homeSelected());
  // Messages leaves the friends page for the conversations.
  counts.openMessages();
  QVERIFY(counts.messagesSelected() && !counts.friendsSelected());
  QVERIFY(!bob.chatOpen() && !bob.friendsOpen());
  get(bob.selectServer(_guild, _general));
  QVERIFY(!counts.friendsSelected() && !counts.inMessagesNow());
  // Back to the messages context from a channel: Messages, not Friends,
  // although the chat is still open.
  counts.openMessages();
  QVERIFY(waitUntil([&] { return !bob.serverId().has_value(); }));
  QVERIFY(counts.messagesSelected() && !counts.friendsSelected());
  QCOMPARE(counts.unreadOfSpace(_guild), 0);
}

void HomeTest::menuOfOwnerAndMember() {
  AppState& alice = *_alice->state;
  AppState& bob = *_bob->state;
  get(alice.selectServer(_guild));
  get(bob.selectServer(_guild));
  SpaceMenuModel owner;
  owner.setState(&alice);
  owner.setServer(QVariantMap{{QStringLiteral("id"), _guild}});
  QCOMPARE(values(owner.entries()), (QStringList{"invite", "settings", "channel", "divider",
                                                 "leaderboard", "profile", "mute"}));
  SpaceMenuModel member;
  member.setState(&bob);
  member.setServer(_guild);
  QCOMPARE(member.muteKey(), QStringLiteral("s%1").arg(_guild));
  // Given by id, the menu still names the space for the leave dialog.
  QCOMPARE(member.serverRecord().toMap().value(QStringLiteral("name")).toString(),
           QStringLiteral("Guild"));
  // A new space's default role lets every member create invites.
  QCOMPARE(values(member.entries()),
           (QStringList{"invite", "leaderboard", "profile", "mute", "leave"}));

  // Muting from the menu: the next opening offers "Unmute".
  QVERIFY(member.toggleMute() != nullptr);
  QVERIFY(waitUntil([&] { return bob.muted().contains(member.muteKey()); }));
  QString label;
  for (const QVariant& e : member.entries())
    if (e.toMap().value(QStringLiteral("value")) == QStringLiteral("mute"))
      label = e.toMap().value(QStringLiteral("label")).toString();
  QCOMPARE(label, QStringLiteral("Unmute"));
  get(bob.setMuted(member.muteKey(), false));
}

void HomeTest::phoneTabsChangeTheSelection() {
  AppState& alice = *_alice->state;

  // Messages from Home: home and the server selection go.
  alice.selectHome();
  alice.goPhoneTab(1);
  QVERIFY(!alice.homeOpen() && !alice.serverId() && !alice.channelId() && !alice.chatOpen());

  // Spaces keeps a selected space (its channels stay open) and closes the
  // chat.
  get(alice.selectServer(_guild, _general));
  QVERIFY(alice.chatOpen());
  QSignalSpy changes(&alice, &AppState::changed);
  alice.goPhoneTab(2);
  QCOMPARE(alice.serverId(), std::optional<qint64>(_guild));
  QCOMPARE(alice.channelId(), std::optional<qint64>(_general));
  QVERIFY(!alice.chatOpen());
  QCOMPARE(changes.count(), 1);  // the closing of the chat only

  // Messages from a space: its selection goes.
  alice.goPhoneTab(1);
  QVERIFY(!alice.serverId() && !alice.channelId());
  QCOMPARE(alice.channelModel()->rowCount(), 0);

  // Spaces with a group chat selected: the selection goes.
  get(alice.createGroup(QStringLiteral("Pals"), {}), 30'000);
  QVERIFY(alice.inGroup());
  alice.goPhoneTab(1);  // a group chat is the messages context: it stays
  QVERIFY(alice.inGroup());
  alice.goPhoneTab(2);
  QVERIFY(!alice.serverId() && !alice.channelId() && !alice.homeOpen());

  // Home, and Moments and You, which leave the selection alone.
  alice.goPhoneTab(0);
  QVERIFY(alice.homeOpen());
  alice.goPhoneTab(3);
  alice.goPhoneTab(4);
  QVERIFY(alice.homeOpen());
}

void HomeTest::leavingASpace() {
  AppState& alice = *_alice->state;
  AppState& bob = *_bob->state;

  // The owner cannot leave: the failure stops the steps.
  get(alice.selectServer(_headings));
  QVERIFY(!failureOf<VelException>(alice.leaveServer(_headings)).isEmpty());
  QCOMPARE(alice.serverId(), std::optional<qint64>(_headings));
  QVERIFY(alice.serverById(_headings).has_value());

  get(bob.selectServer(_headings));
  get(bob.leaveServer(_headings), 30'000);
  QVERIFY(!bob.serverId().has_value());
  QVERIFY(!bob.serverById(_headings).has_value());
  QVERIFY(bob.serverById(_guild).has_value());
}

void HomeTest::layoutFollowsTheState() {
  AppState& bob = *_bob->state;
  HomeLayout layout;
  layout.setWidth(1280);
  layout.setState(&bob);
  QSignalSpy relayouts(&layout, &HomeLayout::layoutChanged);
  get(bob.selectServer(_guild, _general));
  QVERIFY(layout.memberColumn());
  QVERIFY(!layout.inMessagesNow());
  const QString key = layout.centreKey();
  layout.setShowMembers(false);
  QVERIFY(!layout.memberColumn() && !layout.memberDrawer());
  QCOMPARE(layout.centreKey(), key);
  layout.setWidth(1149);
  QVERIFY(layout.memberDrawer());
  bob.selectHome();
  QVERIFY(layout.centreKey() != key);
  QVERIFY(!layout.membersAction());
  QVERIFY(relayouts.count() >= 4);
  QVERIFY(!layout.reconnectingBanner() && !layout.oldServerBanner() && !layout.updateBanner());

  // Without the conversation column, Friends shows its page in the centre;
  // leaving it for the messages context shows the list again.
  layout.setWidth(800);
  bob.selectFriends();
  QCOMPARE(layout.centre(), QStringLiteral("chat"));
  get(bob.selectServer(std::nullopt));
  QCOMPARE(layout.centre(), QStringLiteral("conversations"));
  layout.setWidth(1149);

  // A notice is handed on once and taken from the state at once, however
  // often the state notifies afterwards.
  QSignalSpy notices(&layout, &HomeLayout::notice);
  _bob->links.offer({QStringLiteral("veyra://add/bob")});
  QVERIFY(bob.pendingLink().has_value());
  bob.acceptLink();
  QVERIFY(notices.wait(20'000));
  QCOMPARE(notices.takeFirst().at(0).toString(), QStringLiteral("That's you!"));
  QVERIFY(!bob.notice().has_value());
  bob.selectFriends();
  bob.selectHome();
  QCoreApplication::processEvents();
  QCOMPARE(notices.count(), 0);
}

QTEST_GUILESS_MAIN(HomeTest)

#include "home_test.moc"
