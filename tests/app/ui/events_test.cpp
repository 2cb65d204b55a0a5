// The views that follow the state's events one row at a time — the member
// list, the conversation list, the home inbox and the rail's counts — on
// three real sessions against an in-process development server: after each
// kind of event every view shows what a view built afresh from the same
// state shows, and the state's direct conversations are the core's.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "app/content/content.hpp"
#include "app/services/activity.hpp"
#include "app/ui/home/nav_counts.hpp"
#include "app/ui/panes/inbox_model.hpp"
#include "app/ui/panes/member_sections.hpp"
#include "app/ui/social/social_models.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

using namespace vel::app;
using vel::app::test::get;
using vel::app::test::registerUser;
using vel::app::test::User;
using vel::app::test::waitUntil;

namespace {

// Each row as one line: its key and its fields.
QStringList lines(const QAbstractItemModel* model) {
  const auto* rows = dynamic_cast<const RowModel*>(model);
  QStringList out;
  if (rows == nullptr)
    return {QStringLiteral("not a row model")};
  for (const QVariantMap& row : rows->rows())
    out << QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(row)).toJson(QJsonDocument::Compact));
  return out;
}

QStringList spaceLines(NavCounts& counts) {
  QStringList out;
  auto* model = counts.spaces();
  for (int i = 0; i < model->rowCount(); ++i)
    out << model->data(model->index(i, 0), Qt::UserRole + 1).toString();
  return out;
}

QStringList threadLines(const QList<UiDmThread>& threads) {
  QStringList out;
  for (const UiDmThread& t : threads)
    out << QStringLiteral("%1 %2 %3").arg(t.peer).arg(t.lastAtMs).arg(t.lastText);
  return out;
}

bool hasMessage(const AppState& state, qint64 channel, const QString& body) {
  const QList<UiMessage> list = state.history().value(channel);
  return std::any_of(list.begin(), list.end(), [&](const UiMessage& m) {
    return m.text && content::factsOf(m.text).preview == body;
  });
}

}  // namespace

class EventsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();
  void eachEventKeepsTheViewsTrue_data();
  void eachEventKeepsTheViewsTrue();

 private:
  void act(const QString& event);

  QTemporaryDir _dir;
  std::unique_ptr<vel::devserver::TestServer> _server;
  std::unique_ptr<User> _alice;
  std::unique_ptr<User> _bob;
  std::unique_ptr<User> _carol;
  qint64 _space = 0;
  qint64 _general = 0;
  qint64 _news = 0;
  qint64 _group = 0;
  qint64 _role = 0;
  QString _firstKey;
  MemberSections _members;
  ConversationListModel _conversations;
  InboxModel _inbox;
  NavCounts _counts;
};

void EventsTest::initTestCase() {
  QVERIFY(_dir.isValid());
  get(VelLib::init(), 30'000);
  _server = std::make_unique<vel::devserver::TestServer>();
  const QString url = QString::fromStdString(_server->ws_url());
  _alice = registerUser(_dir, url, QStringLiteral("ev_alice"));
  _bob = registerUser(_dir, url, QStringLiteral("ev_bob"));
  _carol = registerUser(_dir, url, QStringLiteral("ev_carol"));
  const qint64 aliceId = _alice->core.userId();
  for (User* other : {_bob.get(), _carol.get()}) {
    get(other->core.addFriend(aliceId));
    get(_alice->core.addFriend(other->core.userId()));
  }
  const MessengerAppImpl& a = _alice->core;
  _space = get(a.createServer(QStringLiteral("Guild")));
  _general = get(a.createChannel(_space, QStringLiteral("general"), true, UiChannelKind::text, true,
                                 false, false));
  _news = get(a.createChannel(_space, QStringLiteral("news"), true, UiChannelKind::text, true,
                              false, false));
  QCOMPARE(get(_bob->core.joinInvite(get(a.createInvite(_space, false)))), _space);
  for (User* u : {_alice.get(), _bob.get(), _carol.get()})
    get(u->state->start(), 30'000);
  AppState& state = *_alice->state;
  get(state.selectServer(_space, _general), 30'000);
  QVERIFY(waitUntil([&] { return state.members().value(_space).size() == 2; }));

  _members.setState(&state);
  _conversations.setState(&state);
  _inbox.setState(&state);
  _counts.setState(&state);
}

void EventsTest::cleanupTestCase() {
  // Every request sent so far is answered before the sessions go.
  for (User* u : {_alice.get(), _bob.get(), _carol.get()})
    if (u != nullptr)
      (void)get(u->core.servers());
}

void EventsTest::eachEventKeepsTheViewsTrue_data() {
  QTest::addColumn<QString>("event");
  // In order: each row builds on the ones before it.
  for (const char* event :
       {"channel message", "message in a closed channel", "edit", "reaction", "delete",
        "member join", "role change", "presence", "activity", "member leave",
        "conversation created", "second conversation", "conversation message", "group created",
        "group message", "group renamed", "group left", "channel read", "conversation read"})
    QTest::newRow(event) << QString::fromLatin1(event);
}

void EventsTest::act(const QString& event) {
  AppState& state = *_alice->state;
  const MessengerAppImpl& bob = _bob->core;
  const qint64 aliceId = _alice->core.userId();
  const qint64 carolId = _carol->core.userId();
  const auto threadOf = [&](qint64 peer) {
    const QList<UiDmThread>& threads = state.dmThreads();
    return std::find_if(threads.begin(), threads.end(),
                        [&](const UiDmThread& t) { return t.peer == peer; });
  };
  if (event == QLatin1String("channel message")) {
    content::TextOptions options;
    options.mentions = {aliceId};
    const QString text = content::textMessage(QStringLiteral("look here"), options);
    _firstKey = content::decodeEnv(text)->at("k").get<std::string>().c_str();
    get(bob.sendChannel(_general, text));
    QVERIFY(waitUntil([&] { return hasMessage(state, _general, QStringLiteral("look here")); }));
  } else if (event == QLatin1String("message in a closed channel")) {
    get(bob.sendChannel(_news, content::textMessage(QStringLiteral("news"))));
    QVERIFY(waitUntil([&] { return state.unreadOf(_news) == 1; }));
  } else if (event == QLatin1String("edit")) {
    get(bob.sendChannel(_general, content::editMessage(_firstKey, QStringLiteral("look"), {})));
    QVERIFY(waitUntil([&] { return state.history().value(_general).size() == 2; }));
  } else if (event == QLatin1String("reaction")) {
    get(bob.sendChannel(_general, content::reaction(_firstKey, QStringLiteral("+1"), true)));
    QVERIFY(waitUntil([&] { return state.history().value(_general).size() == 3; }));
  } else if (event == QLatin1String("delete")) {
    const qint64 id = state.history().value(_general).front().id;
    get(bob.deleteMessage(_general, id));
    QVERIFY(waitUntil([&] { return state.history().value(_general).size() == 2; }));
  } else if (event == QLatin1String("member join")) {
    QCOMPARE(get(_carol->core.joinInvite(get(_alice->core.createInvite(_space, false)))), _space);
    QVERIFY(waitUntil([&] { return state.members().value(_space).size() == 3; }));
  } else if (event == QLatin1String("role change")) {
    _role = get(_alice->core.createRole(_space, QStringLiteral("crew"), 0x3366cc, 0));
    get(_alice->core.setMemberRoles(_space, carolId, {_role}));
    QVERIFY(waitUntil([&] {
      const auto m = state.memberOf(_space, carolId);
      return m && m->roles.contains(_role);
    }));
  } else if (event == QLatin1String("presence")) {
    get(_carol->state->setPresence(UiPresence::invisible), 30'000);
    QVERIFY(waitUntil([&] { return state.statusOf(carolId) == UiStatus::offline; }));
  } else if (event == QLatin1String("activity")) {
    UiActivity playing;
    playing.kind = QStringLiteral("game");
    playing.name = QStringLiteral("Chess");
    get(bob.setActivity(playing));
    QVERIFY(waitUntil([&] { return state.activity().of(_bob->core.userId()).has_value(); }));
  } else if (event == QLatin1String("member leave")) {
    get(_carol->core.leaveServer(_space));
    QVERIFY(waitUntil([&] { return state.members().value(_space).size() == 2; }));
  } else if (event == QLatin1String("conversation created")) {
    get(bob.sendDm(aliceId, QStringLiteral("hello there")));
    QVERIFY(waitUntil([&] { return threadOf(_bob->core.userId()) != state.dmThreads().end(); }));
  } else if (event == QLatin1String("second conversation")) {
    get(_carol->core.sendDm(aliceId, QStringLiteral("me too")));
    QVERIFY(waitUntil([&] { return threadOf(carolId) != state.dmThreads().end(); }));
  } else if (event == QLatin1String("conversation message")) {
    // Bob's conversation moves above Carol's.
    get(bob.sendDm(aliceId, content::textMessage(QStringLiteral("again"))));
    QVERIFY(waitUntil([&] {
      return !state.dmThreads().isEmpty() &&
             state.dmThreads().front().peer == _bob->core.userId() &&
             state.unreadDmOf(_bob->core.userId()) == 2;
    }));
  } else if (event == QLatin1String("group created")) {
    _group = get(bob.createGroup(QStringLiteral("Trio"), {aliceId, carolId}));
    QVERIFY(waitUntil([&] { return state.serverById(_group).has_value(); }));
  } else if (event == QLatin1String("group message")) {
    const qint64 channel = state.serverById(_group)->channels.front().id;
    get(bob.sendChannel(channel, content::textMessage(QStringLiteral("group hello"))));
    QVERIFY(waitUntil([&] { return state.unreadOf(channel) == 1; }));
  } else if (event == QLatin1String("group renamed")) {
    get(bob.updateServer(_group, QStringLiteral("Quartet"), std::nullopt));
    QVERIFY(waitUntil([&] {
      const auto g = state.serverById(_group);
      return g && g->name == QLatin1String("Quartet");
    }));
  } else if (event == QLatin1String("group left")) {
    get(state.leaveServer(_group), 30'000);
    QVERIFY(waitUntil([&] { return !state.serverById(_group); }));
    // Leaving selects no server: the space comes back for the rows after.
    get(state.selectServer(_space, _general), 30'000);
  } else if (event == QLatin1String("channel read")) {
    get(state.selectServer(_space, _news), 30'000);
    QVERIFY(waitUntil([&] { return state.unreadOf(_news) == 0; }));
  } else if (event == QLatin1String("conversation read")) {
    state.selectDm(_bob->core.userId());
    QCOMPARE(state.unreadDmOf(_bob->core.userId()), 0);
  } else {
    QFAIL("an event the test does not know");
  }
}

void EventsTest::eachEventKeepsTheViewsTrue() {
  QFETCH(QString, event);
  AppState& state = *_alice->state;
  act(event);
  if (QTest::currentTestFailed())
    return;
  // What is still on its way (a reload after a server change) lands first.
  QTest::qWait(0);

  QCOMPARE(threadLines(state.dmThreads()), threadLines(state.core().dmThreads()));

  MemberSections members;
  members.setState(&state);
  QCOMPARE(_members.phase(), members.phase());
  QCOMPARE(lines(_members.rows()), lines(members.rows()));

  ConversationListModel conversations;
  conversations.setState(&state);
  QCOMPARE(lines(_conversations.rows()), lines(conversations.rows()));
  QCOMPARE(_conversations.friendsPreview(), conversations.friendsPreview());
  QCOMPARE(_conversations.friendsSelected(), conversations.friendsSelected());

  InboxModel inbox;
  inbox.setState(&state);
  QCOMPARE(lines(_inbox.unreadRows()), lines(inbox.unreadRows()));
  QCOMPARE(lines(_inbox.mentionRows()), lines(inbox.mentionRows()));
  QCOMPARE(lines(_inbox.eventRows()), lines(inbox.eventRows()));
  QCOMPARE(lines(_inbox.recentRows()), lines(inbox.recentRows()));
  QCOMPARE(_inbox.summary(), inbox.summary());
  QCOMPARE(_inbox.requests(), inbox.requests());

  NavCounts counts;
  counts.setState(&state);
  QCOMPARE(_counts.messages(), counts.messages());
  QCOMPARE(_counts.spacesTotal(), counts.spacesTotal());
  QCOMPARE(_counts.spaceCounts(), counts.spaceCounts());
  QCOMPARE(spaceLines(_counts), spaceLines(counts));
}

QTEST_MAIN(EventsTest)
#include "events_test.moc"
