// The app lock: the PIN rules, the back-off and the relock time as tables,
// and the gate on a store with an in-memory secure storage, the core's PIN
// hash and a hand-moved clock (misses that survive a new gate, the relock
// after the background time, a changed or forgotten PIN).
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/bindings/api.hpp"
#include "app/services/session_store.hpp"
#include "app/services/settings.hpp"
#include "app/ui/root/app_lock.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"
#include "tests/app/manual_clock.hpp"

namespace vel::app::test {

using lock_rules::Backoff;

// A device with a PIN store, settings and a clock; gates are made on it as
// the root makes them (one per start or theme change).
struct LockHome {
  LockHome()
      : storage(std::make_shared<MemoryStorage>()),
        store(std::make_shared<SessionStore>(dir.path(), storage)),
        settings(store),
        clock(std::make_shared<ManualClock>()) {
    settings.load();
  }

  std::unique_ptr<LockGateModel> gate() {
    auto made = std::make_unique<LockGateModel>();
    made->setServices(&settings, store, clock);
    waitFor(made->loading());
    return made;
  }
  void submit(LockGateModel& gate, const QString& pin) {
    gate.submit(pin);
    waitFor(gate.submitting(), 30'000);
  }
  [[nodiscard]] std::optional<QString> entry(const char* name) {
    return storage->read(QString::fromLatin1(name));
  }

  QTemporaryDir dir;
  std::shared_ptr<MemoryStorage> storage;
  std::shared_ptr<SessionStore> store;
  Settings settings;
  std::shared_ptr<ManualClock> clock;
};

class LockTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { get(VelLib::init(), 30'000); }

  void pinRules_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("problem");
    const QString shortPin = QStringLiteral("Use at least 4 digits");
    QTest::newRow("empty") << ""
                           << "" << shortPin;
    QTest::newRow("three digits") << "123"
                                  << "123" << shortPin;
    QTest::newRow("four digits") << "1234"
                                 << "1234"
                                 << "";
    QTest::newRow("twelve digits") << "123456789012"
                                   << "123456789012"
                                   << "";
    QTest::newRow("thirteen cut to twelve") << "1234567890123"
                                            << "123456789012"
                                            << "";
    QTest::newRow("letters dropped") << "1a2b3c4d"
                                     << "1234"
                                     << "";
    QTest::newRow("other digits than ASCII dropped") << "١٢٣٤"
                                                     << "" << shortPin;
  }
  void pinRules() {
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(QString, problem);
    QCOMPARE(lock_rules::pinInput(typed), kept);
    QCOMPARE(lock_rules::firstPinProblem(kept), problem);
    // Text that is not all digits is never a PIN, whatever its length.
    if (kept != typed)
      QVERIFY(!lock_rules::validPin(typed));
    QCOMPARE(lock_rules::repeatPinProblem(kept, kept), QString());
    QCOMPARE(lock_rules::repeatPinProblem(kept, kept + "0"),
             QStringLiteral("The PINs didn't match"));
  }

  // Misses one after another, each a second after the last wait ended.
  void backoffSequence() {
    Backoff backoff;
    qint64 now = 1'000'000;
    const QStringList errors = {"Wrong PIN",
                                "Wrong PIN",
                                "Wrong PIN",
                                "Wrong PIN",
                                "Too many tries. Wait 30 seconds.",
                                "Too many tries. Wait 60 seconds.",
                                "Too many tries. Wait 90 seconds.",
                                "Too many tries. Wait 120 seconds."};
    for (int miss = 1; miss <= errors.size(); ++miss) {
      QVERIFY2(!lock_rules::refusal(backoff, now), qPrintable(QString::number(miss)));
      const lock_rules::Miss next = lock_rules::afterMiss(backoff, now);
      QCOMPARE(next.backoff.misses, miss);
      QCOMPARE(next.error, errors[miss - 1]);
      const qint64 wait = lock_rules::waitSecondsAfter(miss);
      QCOMPARE(wait, miss < 5 ? 0 : (miss - 4) * 30);
      if (wait > 0)
        QCOMPARE(next.backoff.waitUntilMs, std::optional<qint64>(now + wait * 1000));
      backoff = next.backoff;
      now += wait * 1000 + 1000;
    }
  }

  void refusalDuringWait_data() {
    QTest::addColumn<qint64>("leftMs");
    QTest::addColumn<QString>("refused");
    QTest::newRow("all 30 s left") << qint64(30'000) << "Too many tries. Wait 31 seconds.";
    QTest::newRow("29.5 s left") << qint64(29'500) << "Too many tries. Wait 30 seconds.";
    QTest::newRow("1 ms left") << qint64(1) << "Too many tries. Wait 1 seconds.";
    QTest::newRow("over") << qint64(0) << "";
    QTest::newRow("long over") << qint64(-5'000) << "";
  }
  void refusalDuringWait() {
    QFETCH(qint64, leftMs);
    QFETCH(QString, refused);
    const Backoff backoff{5, 2'000'000};
    QCOMPARE(lock_rules::refusal(backoff, 2'000'000 - leftMs).value_or(QString()), refused);
  }

  void backoffStoredForm_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<int>("misses");
    QTest::addColumn<qint64>("until");  // -1: none
    QTest::newRow("misses only") << "3 " << true << 3 << qint64(-1);
    QTest::newRow("with a wait") << "6 1700000060000" << true << 6 << qint64(1'700'000'060'000);
    QTest::newRow("empty") << "" << false << 0 << qint64(-1);
    QTest::newRow("words") << "many soon" << false << 0 << qint64(-1);
    QTest::newRow("negative misses") << "-1 " << false << 0 << qint64(-1);
  }
  void backoffStoredForm() {
    QFETCH(QString, text);
    QFETCH(bool, reads);
    QFETCH(int, misses);
    QFETCH(qint64, until);
    const std::optional<Backoff> read = lock_rules::decodeBackoff(text);
    QCOMPARE(read.has_value(), reads);
    if (!read)
      return;
    const Backoff expected{misses, until < 0 ? std::nullopt : std::optional<qint64>(until)};
    QCOMPARE(*read, expected);
    QCOMPARE(lock_rules::encodeBackoff(expected), text);
  }

  void relockTime_data() {
    QTest::addColumn<double>("after");
    QTest::addColumn<qint64>("awayMs");
    QTest::addColumn<bool>("locks");
    QTest::newRow("right away, a moment") << 0.0 << qint64(1) << true;
    QTest::newRow("right away, no time") << 0.0 << qint64(0) << true;
    QTest::newRow("a minute, 59.9 s") << 60.0 << qint64(59'900) << false;
    QTest::newRow("a minute, 60.0 s") << 60.0 << qint64(60'000) << true;
    QTest::newRow("stored 60.7 counts as 60") << 60.7 << qint64(60'000) << true;
    QTest::newRow("5 minutes, 4:59") << 300.0 << qint64(299'999) << false;
    QTest::newRow("30 minutes, an hour") << 1800.0 << qint64(3'600'000) << true;
  }
  void relockTime() {
    QFETCH(double, after);
    QFETCH(qint64, awayMs);
    QFETCH(bool, locks);
    const qint64 seconds = lock_rules::afterSeconds(after);
    QCOMPARE(lock_rules::relockDue(true, false, 5'000, 5'000 + awayMs, seconds), locks);
    // Off, already locked, or never away: nothing.
    QVERIFY(!lock_rules::relockDue(false, false, 5'000, 5'000 + awayMs, seconds));
    QVERIFY(!lock_rules::relockDue(true, true, 5'000, 5'000 + awayMs, seconds));
    QVERIFY(!lock_rules::relockDue(true, false, std::nullopt, 5'000 + awayMs, seconds));
  }

  void sameSecretComparesWholeTexts() {
    QVERIFY(lock_rules::sameSecret("ab12", "ab12"));
    QVERIFY(!lock_rules::sameSecret("ab12", "ab13"));
    QVERIFY(!lock_rules::sameSecret("ab12", "ab1"));
    QVERIFY(!lock_rules::sameSecret("", "a"));
    QVERIFY(lock_rules::sameSecret("", ""));
  }

  // The entries: a 32-digit salt and a 64-digit hash, never the PIN; a new
  // PIN replaces both, and the old one no longer opens.
  void pinEntries() {
    LockHome home;
    get(pin_store::setPin(*home.store, "2468"), 30'000);
    const QString salt = home.entry(pin_store::kSaltEntry).value_or("");
    const QString hash = home.entry(pin_store::kHashEntry).value_or("");
    QVERIFY2(QRegularExpression("^[0-9a-f]{32}$").match(salt).hasMatch(), qPrintable(salt));
    QVERIFY2(QRegularExpression("^[0-9a-f]{64}$").match(hash).hasMatch(), qPrintable(hash));
    // Random hex digits may hold "2468" by chance; no other entry may.
    for (const QString& value : home.storage->entries)
      QVERIFY(value == salt || value == hash || !value.contains("2468"));
    QVERIFY(get(pin_store::checkPin(*home.store, "2468"), 30'000));
    QVERIFY(!get(pin_store::checkPin(*home.store, "24680"), 30'000));

    get(pin_store::setPin(*home.store, "13579"), 30'000);
    QVERIFY(home.entry(pin_store::kSaltEntry) != salt);
    QVERIFY(home.entry(pin_store::kHashEntry) != hash);
    QVERIFY(!get(pin_store::checkPin(*home.store, "2468"), 30'000));
    QVERIFY(get(pin_store::checkPin(*home.store, "13579"), 30'000));

    // Forgotten: the hash goes, the salt stays, and no PIN opens.
    get(pin_store::forgetPin(*home.store), 30'000);
    QVERIFY(!home.entry(pin_store::kHashEntry));
    QVERIFY(home.entry(pin_store::kSaltEntry));
    QVERIFY(!get(pin_store::checkPin(*home.store, "13579"), 30'000));
  }

  void gateLockedOnlyWhenTheLockIsOn() {
    LockHome home;
    QVERIFY(!home.gate()->showLock());
    get(pin_store::setPin(*home.store, "1111"), 30'000);
    home.settings.set(pref::appLock, true);
    auto gate = home.gate();
    QVERIFY(gate->showLock());
    // The lock turned off elsewhere ("Forgot PIN?"): the screens show.
    home.settings.set(pref::appLock, false);
    QVERIFY(!gate->showLock());
  }

  // Five wrong PINs start a wait that a new gate (a restart) still keeps;
  // after it, the right PIN opens and the tries start again.
  void missesSurviveANewGate() {
    LockHome home;
    get(pin_store::setPin(*home.store, "4321"), 30'000);
    home.settings.set(pref::appLock, true);
    auto gate = home.gate();
    int cleared = 0;
    connect(gate.get(), &LockGateModel::fieldCleared, this, [&cleared] { ++cleared; });
    for (int miss = 1; miss <= 4; ++miss) {
      home.submit(*gate, miss == 1 ? QString() : QStringLiteral("0000"));
      QCOMPARE(gate->error(), QStringLiteral("Wrong PIN"));
    }
    QCOMPARE(cleared, 4);
    home.submit(*gate, "0000");
    QCOMPARE(gate->error(), QStringLiteral("Too many tries. Wait 30 seconds."));
    QVERIFY(gate->showLock());

    // Quit and start again ten seconds later.
    gate.reset();
    home.clock->advance(10'000);
    gate = home.gate();
    QVERIFY(gate->showLock());
    home.submit(*gate, "4321");
    QCOMPARE(gate->error(), QStringLiteral("Too many tries. Wait 21 seconds."));
    QVERIFY2(gate->showLock(), "the right PIN is not tried during the wait");

    // After the wait a wrong PIN doubles it.
    home.clock->advance(20'000);
    home.submit(*gate, "9999");
    QCOMPARE(gate->error(), QStringLiteral("Too many tries. Wait 60 seconds."));
    home.clock->advance(60'000);
    home.submit(*gate, "4321");
    QVERIFY(!gate->showLock());
    QCOMPARE(gate->error(), QString());
    // The stored writes run in order before a new gate reads: it finds no
    // tries.
    QCOMPARE(home.gate()->backoff(), Backoff{});
    QVERIFY2(!home.entry(pin_store::kBackoffEntry), "a right PIN clears the tries");
  }

  // The gate relocks on coming back only after the relock time, measured on
  // the clock from the moment the app went to the background.
  void relockAfterTheBackgroundTime() {
    LockHome home;
    get(pin_store::setPin(*home.store, "5555"), 30'000);
    home.settings.set(pref::appLock, true);
    auto gate = home.gate();
    home.submit(*gate, "5555");
    QVERIFY(!gate->showLock());

    gate->wentToBackground();
    home.clock->advance(59'900);
    gate->cameBack();
    QVERIFY(!gate->showLock());

    gate->wentToBackground();
    home.clock->advance(30'000);
    // A second report of the same absence keeps its first time.
    gate->wentToBackground();
    home.clock->advance(30'000);
    gate->cameBack();
    QVERIFY(gate->showLock());
    home.submit(*gate, "5555");
    QVERIFY(!gate->showLock());

    // "Right away".
    home.settings.set(pref::appLockAfter, 0);
    gate->wentToBackground();
    gate->cameBack();
    QVERIFY(gate->showLock());

    // Coming back without having left locks nothing.
    home.submit(*gate, "5555");
    gate->cameBack();
    QVERIFY(!gate->showLock());
  }
};

}  // namespace vel::app::test

QTEST_MAIN(vel::app::test::LockTest)
#include "lock_test.moc"
