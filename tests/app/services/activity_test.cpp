// Activity reporting: the display texts, the choice of what is shared, and
// the rules of when the server is told, on a clock the tests move by hand
// and a stand-in for the core's three activity calls.
#include "app/services/activity.hpp"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <stdexcept>

#include "app/services/settings.hpp"
#include "tests/app/manual_clock.hpp"

using namespace vel::app;
using vel::app::testing::ManualClock;

namespace {

// The tests put a detection result into FakeCore, run a check on ActivityManager and compare what
// it shares, what it sent to the core and how often it gave notice. FakeCore hands back futures
// that are already finished and ManualClock moves only when told, so timer-driven checks can be
// followed step by step without real waiting. The fixture's init() builds a fresh set of objects
// before each test function and data row. The host callbacks read the fixture's flags, so a test
// can change the connection or the server's age between two checks.
constexpr qint64 kMe = 1;

// Loading yields an empty result, so the settings start from their defaults, and saving reports
// success without writing anything. No test depends on a file or leaves one behind.
class NoPrefsFile : public PrefsStorage {
 public:
  Loaded loadPrefsText() override { return {}; }
  bool savePrefsText(const QByteArray&) override { return true; }
  bool setPrefsAside() override { return true; }
};

// Gives a future that is already finished with an exception, so the manager meets the failure at
// once, just as it meets the ready answers.
template <class T>
QFuture<T> failed() {
  return QtFuture::makeExceptionalFuture<T>(
      std::make_exception_ptr(std::runtime_error("the core failed")));
}

// Answers at once with what the test put in; records what it was asked.
class FakeCore : public ActivityCore {
 public:
  QFuture<UiDetectedAll> detectActivity(const QList<UiCustomGame>& custom,
                                        const QStringList& hidden) override {
    // Counted before the outcome is chosen, so a detection that is made to fail still counts.
    ++detections;
    customAsked = custom;
    hiddenAsked = hidden;
    return failDetect ? failed<UiDetectedAll>() : QtFuture::makeReadyFuture(found);
  }
  QFuture<void> setActivity(const std::optional<UiActivity>& activity) override {
    // The list records attempts, not successes: a send that fails through failSend is in it too.
    // An empty optional is the request to clear the activity.
    sent << activity;
    return failSend ? failed<void>() : QtFuture::makeReadyFuture();
  }
  QFuture<QList<UiUserActivity>> activities(const QList<qint64>& users) override {
    // One entry per call, holding the ids as the manager passed them on, which shows how it
    // filtered them.
    asked << users;
    return QtFuture::makeReadyFuture(reply);
  }
  [[nodiscard]] qint64 userId() const override { return kMe; }

  // What the next detection returns. A test changes it between checks to make a game or media app
  // appear or go away.
  UiDetectedAll found;
  bool failDetect = false;
  bool failSend = false;
  int detections = 0;
  QList<UiCustomGame> customAsked;
  QStringList hiddenAsked;
  QList<std::optional<UiActivity>> sent;
  QList<QList<qint64>> asked;
  QList<UiUserActivity> reply;
};

// The app defaults to the same text everywhere; only the test about an unchanged activity passes
// different ones, to show that the app is not part of the comparison.
UiDetected detected(const char* kind, const char* name, const char* detail = "",
                    const char* app = "app") {
  return UiDetected{QString::fromUtf8(kind), QString::fromUtf8(name), QString::fromUtf8(detail),
                    QString::fromUtf8(app)};
}

UiActivity activity(const char* kind, const char* name, const char* detail, qint64 since) {
  return UiActivity{QString::fromUtf8(kind), QString::fromUtf8(name), QString::fromUtf8(detail),
                    QStringLiteral("app"), since};
}

// Runs the event loop while waiting, since the manager may finish its work in callbacks that need
// it. The 5 second limit turns a future that does not finish into a failure instead of a hang.
void finish(QFuture<void> future) {
  QDeadlineTimer deadline(5'000);
  while (!future.isFinished() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  QVERIFY(future.isFinished());
}

QStringList names(const QList<std::optional<UiActivity>>& sent) {
  QStringList out;
  for (const auto& a : sent)
    out << (a ? a->name : QStringLiteral("<none>"));
  return out;
}

}  // namespace

class ActivityTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    settings_ = std::make_unique<Settings>(std::make_shared<NoPrefsFile>());
    settings_->load();
    core_ = std::make_shared<FakeCore>();
    clock_ = std::make_shared<ManualClock>();
    tooOld_ = false;
    connected_ = true;
    notices_ = 0;
    // The three callbacks answer, in this order, whether the server is too old, whether there is a
    // connection, and take the notice of a change. They capture the fixture and not the values, so
    // a flag flipped later is seen at the next question.
    manager_ = std::make_unique<ActivityManager>(
        core_, *settings_,
        ActivityHost{[this] { return tooOld_; }, [this] { return connected_; },
                     [this] {
                       ++notices_;
                     }},
        clock_);
  }

  void texts_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("text");
    QTest::newRow("music with its artist") << "listening"
                                           << "Nova"
                                           << "Listening to Song by Nova";
    QTest::newRow("music without an artist") << "listening"
                                             << ""
                                             << "Listening to Song";
    // The detail is filled in on purpose: it may show for "listening" alone.
    QTest::newRow("video") << "watching"
                           << "ignored"
                           << "Watching Song";
    QTest::newRow("game") << "playing"
                          << ""
                          << "Playing Song";
    // A kind the text has no wording for falls back to "Playing", without the detail.
    QTest::newRow("any other kind") << "streaming"
                                    << "x"
                                    << "Playing Song";
  }
  void texts() {
    QFETCH(QString, kind);
    QFETCH(QString, detail);
    QFETCH(QString, text);
    QCOMPARE(activityText(UiActivity{kind, QStringLiteral("Song"), detail, {}, 0}), text);
  }

  void elapsed_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("30 seconds") << qint64(30'000) << "";
    QTest::newRow("just under a minute") << qint64(59'999) << "";
    QTest::newRow("one minute") << qint64(60'000) << "for 1m";
    // 3,599,000 ms is one second short of an hour: whole minutes are counted and the rest dropped,
    // so 59m and not 1h 0m.
    QTest::newRow("59 minutes") << qint64(59 * 60'000 + 59'000) << "for 59m";
    QTest::newRow("an hour") << qint64(60 * 60'000) << "for 1h 0m";
    // 125 minutes are 2 hours (120 minutes) and 5 left over.
    QTest::newRow("125 minutes") << qint64(125 * 60'000) << "for 2h 5m";
    // A start time ahead of the clock, as two machines with differing clocks can give, shows no
    // time rather than a negative one.
    QTest::newRow("started in the future") << qint64(-5 * 60'000) << "";
  }
  void elapsed() {
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    const qint64 since = 1'700'000'000'000;
    QCOMPARE(activityElapsed(activity("playing", "G", "", since), since + ms), text);
  }

  // Games first when shared; otherwise the media app when its kind is.
  void theSharingPreferencesChooseWhatIsShared_data() {
    QTest::addColumn<bool>("game");
    QTest::addColumn<QString>("mediaKind");  // empty: no media app
    QTest::addColumn<QByteArray>("prefs");   // set before the check
    QTest::addColumn<QString>("shared");     // empty: nothing
    QTest::newRow("game and music") << true << "listening" << QByteArray("{}") << "Game";
    // A game is detected here too, yet the preference takes it out and the choice falls through to
    // the media app.
    QTest::newRow("games off, music on")
        << true << "listening" << QByteArray("{\"actGames\":false}") << "Media";
    QTest::newRow("music off") << false << "listening" << QByteArray("{\"actMusic\":false}") << "";
    QTest::newRow("videos off by default") << false << "watching" << QByteArray("{}") << "";
    // Music is switched off as well, which proves that a video depends on its own preference.
    QTest::newRow("videos on") << false << "watching"
                               << QByteArray("{\"actVideos\":true,\"actMusic\":false}") << "Media";
    QTest::newRow("games off, no media") << true << "" << QByteArray("{\"actGames\":false}") << "";
  }
  void theSharingPreferencesChooseWhatIsShared() {
    QFETCH(bool, game);
    QFETCH(QString, mediaKind);
    QFETCH(QByteArray, prefs);
    QFETCH(QString, shared);
    // The row's preferences are set after the manager was built, so this also relies on the
    // manager reading the settings at the time of the check.
    const Json given = Json::parse(prefs.toStdString());
    for (const auto& [key, value] : given.items())
      settings_->set(key, value);
    if (game)
      core_->found.game = detected("playing", "Game");
    if (!mediaKind.isEmpty())
      core_->found.media = detected(mediaKind.toUtf8().constData(), "Media", "Artist");
    finish(manager_->check());
    QCOMPARE(manager_->current() ? manager_->current()->name : QString(), shared);
    // When nothing is shared from the start, no send at all is expected, not even a clear: the
    // server has nothing to remove.
    QCOMPARE(names(core_->sent), shared.isEmpty() ? QStringList() : QStringList{shared});
    QCOMPARE(notices_, shared.isEmpty() ? 0 : 1);
  }

  void theHiddenNamesAndCustomGamesGoToTheDetection() {
    settings_->set(pref::actHidden, Json::array({"Solitaire"}));
    settings_->set(pref::actCustom, Json::array({Json{{"exe", "mine.exe"}, {"name", "Mine"}}}));
    finish(manager_->check());
    QCOMPARE(core_->hiddenAsked, QStringList{QStringLiteral("Solitaire")});
    QVERIFY(core_->customAsked ==
            (QList<UiCustomGame>{{QStringLiteral("mine.exe"), QStringLiteral("Mine")}}));
  }

  // The same song for ten minutes: sent at the start, then after each check
  // that finds more than 180 seconds since the last send; the start time
  // stays. Another app reporting it is no change.
  void anUnchangedActivityIsResentWhenOverdue() {
    core_->found.media = detected("listening", "Song", "Nova", "Player");
    const qint64 start = clock_->nowMs();
    manager_->start();
    QCOMPARE(names(core_->sent), QStringList{QStringLiteral("Song")});
    core_->found.media = detected("listening", "Song", "Nova", "Other player");
    // Seconds from the start at which a send happened; the 0 is the send that start() made at
    // once.
    QList<qint64> sentAt{0};
    for (int tick = 1; tick <= 40; ++tick) {  // 600 seconds
      const auto before = core_->sent.size();
      // The interval is 15 seconds (40 ticks make the 600). At tick 12 exactly 180 seconds have
      // passed, which is not yet more than 180, so the resend falls on tick 13, at 195; then again
      // 195 later, at 390 and 585.
      clock_->advance(ActivityManager::kCheckIntervalMs);
      if (core_->sent.size() != before)
        sentAt << (clock_->nowMs() - start) / 1000;
    }
    // One detection from start() and one for each of the 40 ticks.
    QCOMPARE(core_->detections, 41);
    QCOMPARE(sentAt, (QList<qint64>{0, 195, 390, 585}));
    QCOMPARE(manager_->current()->sinceMs, start);
    // Kind, name and detail are the same, so the first activity is kept whole, including its app
    // and start time, and no second notice is given.
    QCOMPARE(manager_->current()->app, QStringLiteral("Player"));
    QCOMPARE(notices_, 1);

    // A resend sends at once.
    finish(manager_->check(true));
    // Four sends in the loop's account plus the forced one, though only 15 seconds had passed
    // since the last.
    QCOMPARE(core_->sent.size(), 5);

    // Stopped: no more checks.
    manager_->stop();
    QVERIFY(!manager_->running());
    clock_->advance(10 * ActivityManager::kCheckIntervalMs);
    QCOMPARE(core_->detections, 42);
  }

  void aChangeIsSentAtOnceAndAnEndClearsTheServersCopy() {
    core_->found.game = detected("playing", "Chess");
    finish(manager_->check());
    clock_->advance(1000);
    core_->found.game = detected("playing", "Go");
    finish(manager_->check());
    // Another name makes it a new activity, whose time starts at the check that found it.
    QCOMPARE(manager_->current()->sinceMs, clock_->nowMs());
    // Now only a video runs, which is not shared: the activity ends.
    core_->found.game.reset();
    core_->found.media = detected("watching", "Film");
    finish(manager_->check());
    QVERIFY(!manager_->current().has_value());
    // A second check with still nothing to share: the clear must not be sent twice.
    finish(manager_->check());
    QCOMPARE(names(core_->sent), (QStringList{"Chess", "Go", "<none>"}));
    QCOMPARE(notices_, 3);
    // detected() keeps the raw finding, so the film is there although it is not shared.
    QCOMPARE(manager_->detected()->media->name, QStringLiteral("Film"));
  }

  // Failures are silent and retried: a failed send leaves the activity due;
  // a failed detection changes nothing; nothing is sent while disconnected,
  // and the reconnect sends the latest state.
  void failuresAndDisconnectionsAreRetried() {
    core_->found.game = detected("playing", "Chess");
    core_->failSend = true;
    finish(manager_->check());
    // Remembered to show that the failed send was not noted as done: the next check, one second
    // later, sends again instead of waiting for the resend to fall due.
    const qint64 neverSent = manager_->lastSent();
    core_->failSend = false;
    clock_->advance(1000);
    finish(manager_->check());
    QCOMPARE(core_->sent.size(), 2);
    QCOMPARE(manager_->lastSent(), clock_->nowMs());
    QVERIFY(neverSent < manager_->lastSent());

    core_->failDetect = true;
    core_->found.game.reset();
    finish(manager_->check());
    // A failed detection is not the same as finding nothing: the game is already gone from the
    // core's answer, but the activity stays.
    QCOMPARE(manager_->current()->name, QStringLiteral("Chess"));
    core_->failDetect = false;

    connected_ = false;
    core_->found.game = detected("playing", "Go");
    finish(manager_->check());
    QCOMPARE(manager_->current()->name, QStringLiteral("Go"));
    // While disconnected the new activity is taken over locally, and the send is left for later.
    QCOMPARE(core_->sent.size(), 2);
    connected_ = true;
    manager_->reconnected();
    QCOMPARE(names(core_->sent), (QStringList{"Chess", "Chess", "Go"}));
  }

  void aServerTooOldIsNeverAsked() {
    tooOld_ = true;
    core_->found.game = detected("playing", "Chess");
    // The check that start() makes, the one a tick would make and the load below all have to stop
    // at the server's age, before anything is detected.
    manager_->start();
    clock_->advance(ActivityManager::kCheckIntervalMs);
    finish(manager_->load({2, 3}));
    QCOMPARE(core_->detections, 0);
    QVERIFY(core_->asked.isEmpty());
    QVERIFY(core_->sent.isEmpty());
  }

  void othersActivitiesComeFromLoadsAndEvents() {
    finish(manager_->load({kMe}));
    QVERIFY(core_->asked.isEmpty());  // only my own id: no call

    // Events set entries for 3 and 4 beforehand, to show what a load does to a user it asks for
    // and to one it does not.
    manager_->changed(3, activity("playing", "Stale", "", 0));
    manager_->changed(4, activity("playing", "Kept", "", 0));
    core_->reply = {UiUserActivity{2, activity("listening", "Song", "", 5)}};
    finish(manager_->load({2, 3, kMe, 2}));
    // My own id and the second 2 are taken out before the call.
    QCOMPARE(core_->asked, (QList<QList<qint64>>{{2, 3}}));
    QCOMPARE(manager_->of(2)->name, QStringLiteral("Song"));
    QVERIFY(!manager_->of(3).has_value());  // asked, without an activity now
    QCOMPARE(manager_->of(4)->name, QStringLiteral("Kept"));
    // Just the load has given notice so far; the two events and the load of my own id did not.
    QCOMPARE(notices_, 1);

    manager_->changed(4, std::nullopt);
    QVERIFY(!manager_->of(4).has_value());
    // My own is what I share, never an entry of others.
    manager_->changed(kMe, activity("playing", "Elsewhere", "", 0));
    QVERIFY(!manager_->of(kMe).has_value());
    core_->found.game = detected("playing", "Chess");
    finish(manager_->check());
    QCOMPARE(manager_->of(kMe)->name, QStringLiteral("Chess"));
  }

 private:
  std::unique_ptr<Settings> settings_;
  std::shared_ptr<FakeCore> core_;
  std::shared_ptr<ManualClock> clock_;
  std::unique_ptr<ActivityManager> manager_;
  bool tooOld_ = false;
  bool connected_ = true;
  int notices_ = 0;
};

// No window is needed, but the application object is: finish() runs its event loop.
QTEST_GUILESS_MAIN(ActivityTest)
#include "activity_test.moc"
