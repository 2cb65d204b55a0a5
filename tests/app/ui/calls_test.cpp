// The call screens' rules: the column table by tile count, the call title,
// the timer text, the tiles of a call, the voice room banner's wording and
// the incoming-call card's texts; the settings' device lists, ringtone
// entries, percent texts, the own ringtone's limit and the screen picker's
// order.
#include <QtTest>
#include <memory>

#include "app/ui/calls/call_settings.hpp"
#include "app/ui/calls/call_view.hpp"

using namespace vel::app;

namespace {

UiServer server(qint64 id, const QString& name, QList<UiChannel> channels, bool group = false) {
  UiServer s;
  s.id = id;
  s.name = name;
  s.channels = std::move(channels);
  s.group = group;
  return s;
}

UiChannel voice(qint64 id, const QString& name) {
  UiChannel c;
  c.id = id;
  c.name = name;
  return c;
}

// `video` and `stream` are separate on purpose: a peer may announce video before its stream is
// here, or keep the stream after turning the camera off, and the tile tests need both cases.
std::shared_ptr<CallPeer> peer(qint64 user, bool connected, bool video, bool muted,
                               double level = 0, bool stream = false) {
  auto p = std::make_shared<CallPeer>();
  p->user = user;
  p->connected = connected;
  p->video = video;
  p->muted = muted;
  p->level = level;
  if (stream)
    p->videoStream = std::make_shared<PlainStream>(QStringLiteral("remote-video"));
  return p;
}

// Keeps the members in the order given, which the tile test relies on for the people who have no
// peer yet.
UiVoiceRoom roomOf(qint64 channel, const QList<qint64>& users) {
  UiVoiceRoom r;
  r.channel = channel;
  for (qint64 u : users) {
    UiVoiceMember m;
    m.user = u;
    r.members.append(m);
  }
  return r;
}

}  // namespace

// The rules under test are free functions that take plain values, so the slots need no session, no
// device and no shared setup. Each slot with a `_data` partner runs once for each of its rows.
class CallViewTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void columnsFollowTheTileCountAndTheBodyShape_data();
  void columnsFollowTheTileCountAndTheBodyShape();
  void titleNamesThePersonTheGroupOrTheChannel_data();
  void titleNamesThePersonTheGroupOrTheChannel();
  void timerReadsTheStageThenTheRunningTime_data();
  void timerReadsTheStageThenTheRunningTime();
  void tilesShowPeersThenThePeopleWaitedFor();
  void bannerWordsVoiceAndCalls_data();
  void bannerWordsVoiceAndCalls();
  void incomingCardOffersTheRightButtons_data();
  void incomingCardOffersTheRightButtons();
  void deviceListsStartWithTheSystemDefault();
  void ringtoneEntriesHoldTunesAndTheOwnFile();
  void slidersReadPercentAndOwnFilesAreLimited();
  void screenPickerListsScreensBeforeWindows();
};

void CallViewTest::columnsFollowTheTileCountAndTheBodyShape_data() {
  QTest::addColumn<int>("tiles");
  QTest::addColumn<int>("wide");
  QTest::addColumn<int>("tall");
  QTest::newRow("one") << 1 << 1 << 1;
  QTest::newRow("two") << 2 << 2 << 1;
  QTest::newRow("three") << 3 << 2 << 2;
  QTest::newRow("four") << 4 << 2 << 2;
  // Five is where the two shapes part for good: a wide body goes to three columns, a tall one
  // stays at two. Nine tiles still use the same numbers and add rows instead.
  QTest::newRow("five") << 5 << 3 << 2;
  QTest::newRow("nine") << 9 << 3 << 2;
}

void CallViewTest::columnsFollowTheTileCountAndTheBodyShape() {
  QFETCH(int, tiles);
  QFETCH(int, wide);
  QFETCH(int, tall);
  // The second argument says whether the body is wide; the same tile count is asked for both
  // shapes.
  QCOMPARE(callColumns(tiles, true), wide);
  QCOMPARE(callColumns(tiles, false), tall);
  // The rows hold the rest: five tiles in three columns make two rows.
  QCOMPARE(callRows(tiles, wide), (tiles + wide - 1) / wide);
  QCOMPARE(callRows(5, 3), 2);
  // No tiles make no rows, though the column count passed is still at least 1, as it is the
  // divisor.
  QCOMPARE(callRows(0, 1), 0);
  // The controls: five 72-pixel buttons 14 apart take 416 pixels; a phone's
  // 366 hold four in a row, a very narrow body one.
  QCOMPARE(controlsPerRow(416, 72, 14), 5);
  // Five buttons need 5 * 72 plus four gaps of 14, which is 416. One pixel less drops to four,
  // which take 330. There is no gap after the last button, and counting one would give four at 416
  // too.
  QCOMPARE(controlsPerRow(415, 72, 14), 4);
  QCOMPARE(controlsPerRow(366, 72, 14), 4);
  // Narrower than a single button, yet the answer stays at 1, so a caller can divide by it and
  // still lay out every control.
  QCOMPARE(controlsPerRow(40, 72, 14), 1);
}

void CallViewTest::titleNamesThePersonTheGroupOrTheChannel_data() {
  QTest::addColumn<bool>("direct");
  QTest::addColumn<qint64>("room");
  QTest::addColumn<QString>("title");
  QTest::newRow("direct") << true << qint64(0) << "bob";
  // The channel comes first and its server second, joined by a middle dot.
  QTest::newRow("channel") << false << qint64(11) << "Lounge · Makers";
  QTest::newRow("second server") << false << qint64(21) << "Studio · Band";
  // A group shows its own name; the channel inside it is called "call" in the list below, and that
  // name must not appear.
  QTest::newRow("group") << false << qint64(31) << "Weekend trip";
  // Room 99 is in none of the servers, so the general word is used instead of an empty title.
  QTest::newRow("unknown room") << false << qint64(99) << "Voice";
}

void CallViewTest::titleNamesThePersonTheGroupOrTheChannel() {
  QFETCH(bool, direct);
  QFETCH(qint64, room);
  QFETCH(QString, title);
  // The channel ids do not overlap between servers, so the room id alone leads to the server. Room
  // 21 lies in the second one, which makes sure the search goes past the first.
  const QList<UiServer> servers{
      server(1, QStringLiteral("Makers"),
             {voice(10, QStringLiteral("General")), voice(11, QStringLiteral("Lounge"))}),
      server(2, QStringLiteral("Band"), {voice(21, QStringLiteral("Studio"))}),
      server(3, QStringLiteral("Weekend trip"), {voice(31, QStringLiteral("call"))}, true)};
  // Either the person's name or the room is given, and the other stays empty. The room column of
  // the "direct" row is not used.
  if (direct)
    QCOMPARE(callTitleOf(QStringLiteral("bob"), std::nullopt, servers), title);
  else
    QCOMPARE(callTitleOf(std::nullopt, room, servers), title);
}

void CallViewTest::timerReadsTheStageThenTheRunningTime_data() {
  QTest::addColumn<int>("stage");
  QTest::addColumn<bool>("started");
  QTest::addColumn<qint64>("elapsedMs");
  QTest::addColumn<QString>("text");
  const int ringing = static_cast<int>(CallStage::ringing);
  const int connecting = static_cast<int>(CallStage::connecting);
  const int live = static_cast<int>(CallStage::live);
  QTest::newRow("ringing") << ringing << false << qint64(0) << "Ringing…";
  QTest::newRow("connecting") << connecting << false << qint64(0) << "Connecting…";
  // The stage alone does not start the clock: without a start time, a live call still reads as
  // connecting.
  QTest::newRow("live, no start yet") << live << false << qint64(0) << "Connecting…";
  QTest::newRow("start") << live << true << qint64(0) << "00:00";
  // Seconds are cut, not rounded, so 999 ms is still "00:00".
  QTest::newRow("under a second") << live << true << qint64(999) << "00:00";
  QTest::newRow("a minute and more") << live << true << qint64(65'000) << "01:05";
  QTest::newRow("last before the hour") << live << true << qint64(3'599'000) << "59:59";
  // From 3600 seconds on, hours appear in front without a leading zero, while minutes and seconds
  // keep two digits. In the next row, 36'061 seconds are 10 hours, 1 minute and 1 second.
  QTest::newRow("the hour") << live << true << qint64(3'600'000) << "1:00:00";
  QTest::newRow("hours") << live << true << qint64(36'061'000) << "10:01:01";
  // The current time can lie before the start when clocks disagree; the text then stays at zero
  // instead of showing a negative time.
  QTest::newRow("clock behind") << live << true << qint64(-5'000) << "00:00";
}

void CallViewTest::timerReadsTheStageThenTheRunningTime() {
  QFETCH(int, stage);
  QFETCH(bool, started);
  QFETCH(qint64, elapsedMs);
  QFETCH(QString, text);
  // Any start would do, as the text depends on the difference to the current time alone. A value
  // of the size of a real millisecond timestamp shows that 64 bits are kept throughout.
  constexpr qint64 kStart = 1'800'000'000'000;
  QCOMPARE(
      callTimerText(static_cast<CallStage>(stage),
                    started ? std::optional<qint64>(kStart) : std::nullopt, kStart + elapsedMs),
      text);
}

void CallViewTest::tilesShowPeersThenThePeopleWaitedFor() {
  constexpr qint64 kMe = 1;
  // A direct call that still rings: one tile of the callee, "Ringing…".
  ActiveCall direct;
  direct.dmPeer = 2;
  direct.stage = CallStage::ringing;
  // The arguments after the call are the voice room, the user's own id and the order in which
  // peers were made. A direct call has no room, and this one has no peer yet.
  QList<CallTile> tiles = callTiles(direct, std::nullopt, kMe, {});
  QCOMPARE(tiles.size(), 1);
  QCOMPARE(tiles[0].user, 2);
  QVERIFY(!tiles[0].peer);
  QCOMPARE(tiles[0].caption, QStringLiteral("Ringing…"));
  direct.stage = CallStage::connecting;
  QCOMPARE(callTiles(direct, std::nullopt, kMe, {})[0].caption, QStringLiteral("Connecting…"));
  // Once a peer exists it takes the place of the waiting tile; until it is
  // connected it says so under the avatar.
  direct.peers[2] = peer(2, false, false, false);
  // The count stays at 1: the callee must not appear a second time as someone waited for once the
  // peer is there.
  tiles = callTiles(direct, std::nullopt, kMe, {2});
  QCOMPARE(tiles.size(), 1);
  QVERIFY(tiles[0].peer);
  QCOMPARE(tiles[0].caption, QStringLiteral("Connecting…"));
  // Muted and speaking are independent flags: a level of 0.5 marks the tile as speaking although
  // the peer is muted. Being connected is what clears the caption.
  direct.peers[2] = peer(2, true, false, true, 0.5);
  tiles = callTiles(direct, std::nullopt, kMe, {2});
  QVERIFY(tiles[0].caption.isEmpty());
  QVERIFY(tiles[0].muted);
  QVERIFY(tiles[0].speaking);
  // Video only while the peer says it sends it and its stream is here: a
  // camera turned off falls back to the avatar though the stream stays.
  direct.peers[2] = peer(2, true, true, false, 0.03, true);
  tiles = callTiles(direct, std::nullopt, kMe, {2});
  QVERIFY(tiles[0].video);
  QVERIFY(!tiles[0].speaking);  // 0.03 is not above the speaking level
  direct.peers[2] = peer(2, true, false, false, 0, true);
  QVERIFY(!callTiles(direct, std::nullopt, kMe, {2})[0].video);
  // The opposite case: the peer says it sends video but no stream has come, so the tile keeps the
  // avatar.
  direct.peers[2] = peer(2, true, true, false, 0, false);
  QVERIFY(!callTiles(direct, std::nullopt, kMe, {2})[0].video);

  // A room: peers in the order they were made, then the members without a
  // peer in the room's order, never the user.
  ActiveCall room;
  room.room = 50;
  room.stage = CallStage::live;
  room.peers[7] = peer(7, true, false, false);
  room.peers[3] = peer(3, true, false, false);
  // The order of the peers comes from the last argument, 7 before 3, although the room lists 3
  // before 7.
  tiles = callTiles(room, roomOf(50, {9, kMe, 3, 7, 4}), kMe, {7, 3});
  QList<qint64> users;
  for (const CallTile& t : tiles)
    users.append(t.user);
  // First 7 and 3 from the order list, then the room's 9, 1, 3, 7, 4 without the user (1) and
  // without those who already have a tile, which leaves 9 and 4.
  QCOMPARE(users, (QList<qint64>{7, 3, 9, 4}));
  QCOMPARE(tiles[2].caption, QStringLiteral("Connecting…"));
  QVERIFY(!tiles[2].muted && !tiles[2].speaking);
  // Alone in a room: no tile (the screen says it waits for others).
  ActiveCall alone;
  alone.room = 50;
  alone.stage = CallStage::live;
  // A room holding just the user and a room that is not known yet give the same empty list.
  QVERIFY(callTiles(alone, roomOf(50, {kMe}), kMe, {}).isEmpty());
  QVERIFY(callTiles(alone, std::nullopt, kMe, {}).isEmpty());
}

void CallViewTest::bannerWordsVoiceAndCalls_data() {
  QTest::addColumn<int>("members");
  QTest::addColumn<bool>("inRoom");
  QTest::addColumn<bool>("group");
  QTest::addColumn<bool>("shown");
  QTest::addColumn<QString>("emptyText");
  QTest::addColumn<int>("more");
  QTest::addColumn<QString>("countText");
  QTest::addColumn<QString>("button");
  QTest::newRow("empty channel") << 0 << false << false << true << "No one is here yet. Jump in!"
                                 << 0 << ""
                                 << "Join voice";
  // An empty group has no call to offer, so the banner is hidden. The next row shows that being in
  // it keeps the banner up, as it holds the button to leave.
  QTest::newRow("empty group") << 0 << false << true << false << "Call in progress" << 0 << ""
                               << "Join call";
  QTest::newRow("empty group, in it") << 0 << true << true << true << "Call in progress" << 0 << ""
                                      << "Leave";
  QTest::newRow("channel of two") << 2 << false << false << true << "" << 0 << "2 in voice"
                                  << "Join voice";
  // At most six members are shown and the rest are counted: 8 gives six and "2 more". The
  // following row has exactly six and must not announce any more.
  QTest::newRow("channel of eight") << 8 << false << false << true << "" << 2 << "8 in voice"
                                    << "Join voice";
  QTest::newRow("six, no more") << 6 << false << false << true << "" << 0 << "6 in voice"
                                << "Join voice";
  QTest::newRow("group of three, in it") << 3 << true << true << true << "" << 0 << "3 in the call"
                                         << "Leave";
  QTest::newRow("group of seven") << 7 << false << true << true << "" << 1 << "7 in the call"
                                  << "Join call";
}

void CallViewTest::bannerWordsVoiceAndCalls() {
  QFETCH(int, members);
  QFETCH(bool, inRoom);
  QFETCH(bool, group);
  QFETCH(bool, shown);
  QFETCH(QString, emptyText);
  QFETCH(int, more);
  QFETCH(QString, countText);
  QFETCH(QString, button);
  const VoiceBanner b = voiceBannerFor(members, inRoom, group);
  QCOMPARE(b.shown, shown);
  QCOMPARE(b.empty, members == 0);
  QCOMPARE(b.emptyText, emptyText);
  // The expected number is worked out here instead of being a column: 3 members give 3, and 7 or 8
  // give 6.
  QCOMPARE(b.shownMembers, std::min(members, 6));
  QCOMPARE(b.more, more);
  QCOMPARE(b.countText, countText);
  QCOMPARE(b.buttonText, button);
  // These two do not depend on the row and simply run again with each one.
  QCOMPARE(memberTip(QStringLiteral("ann"), true), QStringLiteral("ann (muted)"));
  QCOMPARE(memberTip(QStringLiteral("ann"), false), QStringLiteral("ann"));
}

void CallViewTest::incomingCardOffersTheRightButtons_data() {
  QTest::addColumn<bool>("group");
  QTest::addColumn<bool>("video");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("subtitle");
  QTest::addColumn<QString>("declineTip");
  QTest::addColumn<QString>("answerTip");
  QTest::addColumn<QString>("answerIcon");
  QTest::newRow("voice") << false << false << "alice"
                         << "Incoming call"
                         << "Decline"
                         << "Answer"
                         << "phone";
  QTest::newRow("video") << false << true << "alice"
                         << "Incoming video call"
                         << "Decline"
                         << "Answer with video"
                         << "video";
  // In a group the title names the group, and the caller moves to the subtitle. Declining becomes
  // "Ignore", since the call goes on for the others without this user.
  QTest::newRow("group") << true << false << "Weekend trip"
                         << "alice started a call"
                         << "Ignore"
                         << "Join"
                         << "phone";
}

void CallViewTest::incomingCardOffersTheRightButtons() {
  QFETCH(bool, group);
  QFETCH(bool, video);
  QFETCH(QString, title);
  QFETCH(QString, subtitle);
  QFETCH(QString, declineTip);
  QFETCH(QString, answerTip);
  QFETCH(QString, answerIcon);
  IncomingCall in;
  in.from = 5;
  in.video = video;
  if (group) {
    // A room is what makes the call a group call; a direct one leaves both room and name unset.
    in.room = 31;
    in.name = QStringLiteral("Weekend trip");
  }
  // The call carries the caller's id alone, so the name to show is passed in beside it.
  const IncomingCard c = incomingCardFor(in, QStringLiteral("alice"));
  QCOMPARE(c.title, title);
  QCOMPARE(c.subtitle, subtitle);
  QCOMPARE(c.declineTip, declineTip);
  QCOMPARE(c.answerTip, answerTip);
  QCOMPARE(c.answerIcon, answerIcon);
  QCOMPARE(c.video, video);
}

void CallViewTest::deviceListsStartWithTheSystemDefault() {
  const QList<MediaDevice> listed{
      {QStringLiteral("a1"), QStringLiteral("Headset"), QStringLiteral("audioinput")},
      {QStringLiteral("a2"), QString(), QStringLiteral("audioinput")}};
  // The second device reports no name and must still be selectable, so it is listed as "Device".
  // The system default is put in front with an empty id.
  const QList<DeviceChoice> choices = deviceChoices(listed);
  QCOMPARE(choices, (QList<DeviceChoice>{{QString(), QStringLiteral("System default")},
                                         {QStringLiteral("a1"), QStringLiteral("Headset")},
                                         {QStringLiteral("a2"), QStringLiteral("Device")}}));
  QCOMPARE(selectedDevice(choices, QStringLiteral("a2")), 2);
  // A saved device that is unplugged shows the system default.
  QCOMPARE(selectedDevice(choices, QStringLiteral("gone")), 0);
  // No saved choice also means the default. The check after it has no devices at all, where index
  // 0 is still valid because the default entry is present even then.
  QCOMPARE(selectedDevice(choices, std::nullopt), 0);
  QCOMPARE(selectedDevice(deviceChoices({}), QStringLiteral("a1")), 0);
}

void CallViewTest::ringtoneEntriesHoldTunesAndTheOwnFile() {
  const QStringList tunes{QStringLiteral("chime")};
  // The order is fixed: default, off, the tunes, and the own file last. With one tune the indexes
  // are 0, 1, 2 and 3, which the checks below use.
  QList<RingtoneEntry> entries = ringtoneEntries(tunes, std::nullopt);
  QStringList labels;
  for (const RingtoneEntry& e : entries)
    labels.append(e.label);
  QCOMPARE(labels,
           (QStringList{QStringLiteral("Default"), QStringLiteral("Off (silent)"),
                        QStringLiteral("chime (mod)"), QStringLiteral("Your own sound file…")}));
  // The stored value has a "mod:" prefix while the label shows "(mod)" behind the name, so a tune
  // is found again by its value and not by what the user reads.
  QCOMPARE(entries[2].value, QStringLiteral("mod:chime"));
  QCOMPARE(ringtoneIndex(entries, std::nullopt), 0);
  QCOMPARE(ringtoneIndex(entries, QStringLiteral("off")), 1);
  QCOMPARE(ringtoneIndex(entries, QStringLiteral("mod:chime")), 2);
  // A tune that is no longer in the mods shows "Default".
  QCOMPARE(ringtoneIndex(entries, QStringLiteral("mod:gone")), 0);
  // A chosen file is its own entry, named by the file, above the last one.
  for (const QString& path : {QStringLiteral("file:/home/u/rings/bell.wav"),
                              QStringLiteral("file:C:\\Users\\u\\bell.wav")}) {
    // One entry more than before: the chosen file takes index 3 and pushes the last entry to 4.
    // Its label is what follows the last slash or backslash, so a Windows path is shortened on
    // other systems too.
    entries = ringtoneEntries(tunes, path);
    QCOMPARE(entries.size(), 5);
    QCOMPARE(entries[3].label, QStringLiteral("bell.wav"));
    QCOMPARE(ringtoneIndex(entries, path), 3);
    // The entry for picking a file stays at the end even with one chosen, so that another can be
    // picked in its place.
    QCOMPARE(entries[4].value, kOwnFileChoice);
  }
}

void CallViewTest::slidersReadPercentAndOwnFilesAreLimited() {
  QCOMPARE(percentText(1.0), QStringLiteral("100%"));
  QCOMPARE(percentText(0.0), QStringLiteral("0%"));
  // The scale is not capped at 100%: a factor of 2.0 is a valid setting and reads "200%".
  QCOMPARE(percentText(2.0), QStringLiteral("200%"));
  QCOMPARE(percentText(0.3), QStringLiteral("30%"));
  QCOMPARE(percentText(1.25), QStringLiteral("125%"));
  // No text means the file is accepted. 5 * 1024 * 1024 is 5'242'880, so exactly 5 MB passes and
  // the next byte is refused.
  QVERIFY(!ownRingtoneRefusal(5'242'880));
  QCOMPARE(ownRingtoneRefusal(5'242'881), QStringLiteral("Ringtones can be up to 5 MB"));
  // This rule is about the upper limit alone, so an empty file passes it.
  QVERIFY(!ownRingtoneRefusal(0));
}

void CallViewTest::screenPickerListsScreensBeforeWindows() {
  // The id doubles as the name; its prefix, "screen:" or "window:", tells the kinds apart in this
  // test.
  const auto source = [](const char* id) {
    ScreenSource s;
    s.id = QString::fromLatin1(id);
    s.name = s.id;
    return s;
  };
  // The input alternates between the kinds on purpose. Window 7 stands before window 3 and must
  // stay there, so the two kinds are separated without sorting inside them; a sort by id would
  // fail here.
  const QList<ScreenSource> ordered =
      pickerOrder({source("window:7"), source("screen:0"), source("window:3"), source("screen:1")});
  QStringList ids;
  for (const ScreenSource& s : ordered)
    ids.append(s.id);
  QCOMPARE(ids, (QStringList{QStringLiteral("screen:0"), QStringLiteral("screen:1"),
                             QStringLiteral("window:7"), QStringLiteral("window:3")}));
}

QTEST_GUILESS_MAIN(CallViewTest)
#include "calls_test.moc"
