// The preferences: defaults, what reaches the file and in which order, the
// migration of files from before first-run setup, listeners, the mods
// engine and theme list that follow the stored mods, and damaged files.
#include "app/services/settings.hpp"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/content/theme.hpp"

using namespace vel::app;

namespace {

// "prefs.json" in a folder of its own; writes can be made to fail and the
// file to read as unreadable, as a full disk or a broken file system would.
class FolderPrefs : public PrefsStorage {
 public:
  explicit FolderPrefs(QString dir) : dir_(std::move(dir)) {}

  [[nodiscard]] QString path() const { return dir_ + QStringLiteral("/prefs.json"); }
  // A fixed name, so there is one file set aside at most.
  [[nodiscard]] QString asidePath() const { return path() + QStringLiteral(".damaged"); }

  // Three outcomes that Settings has to tell apart: no file gives a default Loaded, a file that
  // cannot be read gives unreadable, and any other gives its bytes. An empty file is read with
  // empty text, not a missing one.
  Loaded loadPrefsText() override {
    QFile file(path());
    if (!file.exists())
      return {};
    if (unreadable || !file.open(QIODevice::ReadOnly))
      return {State::unreadable, {}};
    return {State::read, file.readAll()};
  }
  bool savePrefsText(const QByteArray& text) override {
    // Counted before the failure switch, so the number means attempts: a save that fails adds to
    // it too.
    ++writes;
    if (failWrites)
      return false;
    // QSaveFile writes to a temporary file and puts it in place on commit. If an earlier part of
    // the chain fails, commit is not reached and the old file stays whole.
    QSaveFile file(path());
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
  }
  bool setPrefsAside() override {
    if (failAside)
      return false;
    // QFile::rename does not overwrite, so a file set aside earlier has to go first.
    QFile::remove(asidePath());
    return QFile::rename(path(), asidePath());
  }

  void put(const QByteArray& text) const {
    QFile file(path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  [[nodiscard]] QByteArray file() const { return read(path()); }
  [[nodiscard]] QByteArray aside() const { return read(asidePath()); }

  int writes = 0;
  bool failWrites = false;
  bool failAside = false;
  // Affects loading only; file() and aside() still return the real bytes, so a test can check what
  // became of them.
  bool unreadable = false;

 private:
  static QByteArray read(const QString& path) {
    QFile file(path);
    // The marker keeps a file that is not there apart from an empty one, which gives an empty
    // array; the "empty" row of the damaged files depends on that.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
  }

  QString dir_;
};

// A mod that declares a theme and a ringtone.
const QString kThemeMod = QStringLiteral(
    "name \"Glow\"\n"
    "theme \"Glow\" { background #101010 accent #ff0000 }\n"
    "ringtone \"Chime\" \"E5 G5 C6:2\"\n");

}  // namespace

class SettingsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each test function and data row gets its own folder, storage and Settings, so no value or
  // write count carries over.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    store_ = std::make_shared<FolderPrefs>(dir_->path());
    settings_ = std::make_unique<Settings>(store_);
    // The theme controller is shared by the whole process. Starting from another palette proves
    // that a test which then sees "Airy Dark" got it from load and not from before.
    ThemeController::instance().apply(builtinPalettes()[1]);  // not the default
  }

  void aFirstStartHasEmptyPreferencesAndWritesNothing() {
    settings_->load();
    QVERIFY(settings_->prefs().empty());
    QCOMPARE(store_->writes, 0);
    QCOMPARE(store_->file(), QByteArray("<none>"));
    QVERIFY(!settings_->setupDone());
    // Even without a file, load applies the default theme.
    QCOMPARE(OV::p().name, QStringLiteral("Airy Dark"));
    QVERIFY(settings_->engine().mods().empty());
  }

  // Every key reads its default when absent, null or of another type, and
  // reading never adds anything to the map.
  void everyKeyHasItsDefault_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("absent") << QByteArray("{\"setupDone\":true}");
    // setupDone stays true here: load adds that flag to a filled file that lacks it, and the added
    // write would break the check that nothing was written.
    QTest::newRow("null") << QByteArray(
        "{\"setupDone\":true,\"theme\":null,\"accent\":null,\"textScale\":null,"
        "\"linkPreviews\":null,\"mods\":null,\"muted\":null,\"push\":null,\"seenMoments\":null,"
        "\"closeToTray\":null,\"userVolumes\":null,\"callVolume\":null,\"speakerDevice\":null,"
        "\"micDevice\":null,\"ringVoice\":null,\"ringVideo\":null,\"actGames\":null,"
        "\"actMusic\":null,\"actVideos\":null,\"actHidden\":null,\"actCustom\":null,"
        "\"appLock\":null,\"appLockBio\":null,\"appLockAfter\":null}");
    // setupDone is present but is a number, so it reads as false, and the file is still not taken
    // for one from before the setup.
    QTest::newRow("other types") << QByteArray(
        "{\"setupDone\":1,\"theme\":7,\"accent\":\"#fff\",\"textScale\":\"big\","
        "\"linkPreviews\":0,\"mods\":{},\"muted\":\"c1\",\"push\":\"yes\",\"seenMoments\":[],"
        "\"closeToTray\":\"no\",\"userVolumes\":2,\"callVolume\":true,\"speakerDevice\":3,"
        "\"micDevice\":[],\"ringVoice\":false,\"ringVideo\":{},\"actGames\":\"off\","
        "\"actMusic\":0,\"actVideos\":1,\"actHidden\":\"x\",\"actCustom\":\"y\","
        "\"appLock\":\"true\",\"appLockBio\":1,\"appLockAfter\":\"60\"}");
  }
  void everyKeyHasItsDefault() {
    QFETCH(QByteArray, file);
    store_->put(file);
    settings_->load();
    // A snapshot of the map before any getter runs; the same dump after all of them shows that no
    // default was stored on the way.
    const QByteArray before = QByteArray::fromStdString(settings_->prefs().dump());
    const Settings& s = *settings_;
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    if (tag != QLatin1String("other types"))
      QVERIFY(s.setupDone());
    else
      QVERIFY(!s.setupDone());
    QCOMPARE(s.themeName(), QStringLiteral("Airy Dark"));
    QVERIFY(!s.accent().has_value());
    QCOMPARE(s.textScale(), 1.0);
    QVERIFY(s.linkPreviews());
    QVERIFY(s.modList().isEmpty());
    QVERIFY(s.muted().isEmpty());
    QVERIFY(!s.push());
    QVERIFY(!s.seenMoments(5).has_value());
    QVERIFY(s.closeToTray());
    QCOMPARE(s.userVolume(5), 1.0);
    QCOMPARE(s.callVolume(), 1.0);
    QVERIFY(!s.speakerDevice().has_value());
    QVERIFY(!s.micDevice().has_value());
    QVERIFY(!s.ringVoice().has_value());
    QVERIFY(!s.ringVideo().has_value());
    QVERIFY(s.actGames());
    QVERIFY(s.actMusic());
    QVERIFY(!s.actVideos());
    QVERIFY(s.actHidden().isEmpty());
    QVERIFY(s.actCustom().isEmpty());
    QVERIFY(!s.appLock());
    QVERIFY(!s.appLockBio());
    QCOMPARE(s.appLockAfter(), 60.0);
    QCOMPARE(QByteArray::fromStdString(s.prefs().dump()), before);
    QCOMPARE(store_->writes, 0);
  }

  void storedValuesReadBack() {
    store_->put(
        "{\"setupDone\":true,\"theme\":\"Ocean\",\"accent\":4278255360,\"textScale\":1.25,"
        "\"linkPreviews\":false,\"muted\":[\"c1\",\"s2\"],\"push\":true,"
        "\"seenMoments\":{\"5\":1700000000123},\"closeToTray\":false,\"userVolumes\":{\"5\":0.5},"
        "\"callVolume\":0.8,\"micDevice\":\"mic-1\",\"ringVoice\":\"off\",\"actGames\":false,"
        "\"actHidden\":[\"Solitaire\",3],\"actCustom\":[{\"exe\":\"a.exe\",\"name\":\"A\"},"
        "\"skip\",{\"exe\":\"b.exe\"}],\"appLock\":true,\"appLockAfter\":300}");
    settings_->load();
    const Settings& s = *settings_;
    QCOMPARE(s.themeName(), QStringLiteral("Ocean"));
    // 4278255360 is 0xFF00FF00, an opaque green. It is stored as a plain number and replaces the
    // accent of the Ocean palette, as the check on the palette below shows.
    QCOMPARE(s.accent(), std::optional<QRgb>(0xFF00FF00));
    QCOMPARE(OV::p().name, QStringLiteral("Ocean"));
    QCOMPARE(OV::p().accent, QRgb(0xFF00FF00));
    QCOMPARE(s.textScale(), 1.25);
    QVERIFY(!s.linkPreviews());
    QCOMPARE(s.muted(), (QStringList{QStringLiteral("c1"), QStringLiteral("s2")}));
    QVERIFY(s.push());
    QCOMPARE(s.seenMoments(5), std::optional<qint64>(1700000000123));
    QVERIFY(!s.closeToTray());
    QCOMPARE(s.userVolume(5), 0.5);
    // A user without an entry of their own has the full volume 1.0, even though the map holds
    // another user.
    QCOMPARE(s.userVolume(6), 1.0);
    QCOMPARE(s.callVolume(), 0.8);
    QCOMPARE(s.micDevice(), std::optional<QString>(QStringLiteral("mic-1")));
    QCOMPARE(s.ringVoice(), std::optional<QString>(QStringLiteral("off")));
    QVERIFY(!s.actGames());
    // The number 3 in the list becomes the text "3". The list of custom games is stricter: "skip"
    // is not an object and is dropped, while the entry without a name stays with an empty one.
    QCOMPARE(s.actHidden(), (QStringList{QStringLiteral("Solitaire"), QStringLiteral("3")}));
    // (Compared as values: the records' text form is not the one QCOMPARE prints.)
    QVERIFY(s.actCustom() == (QList<UiCustomGame>{{QStringLiteral("a.exe"), QStringLiteral("A")},
                                                  {QStringLiteral("b.exe"), QString()}}));
    QVERIFY(s.appLock());
    QCOMPARE(s.appLockAfter(), 300.0);
  }

  // Only what was set reaches the file, after what was there, in order;
  // null is written as null and reads as absent.
  void setWritesTheMapInItsOrderWithoutDefaults() {
    store_->put("{\"theme\":\"Ocean\",\"setupDone\":true}");
    settings_->load();
    (void)settings_->closeToTray();
    (void)settings_->textScale();
    // A new key goes to the end of the map, and the two getters called before it have added
    // nothing.
    settings_->set(pref::textScale, 1.2);
    QCOMPARE(store_->file(),
             QByteArray("{\"theme\":\"Ocean\",\"setupDone\":true,\"textScale\":1.2}"));
    // A key that exists keeps its place, so theme stays first with its new value.
    settings_->set(pref::theme, "Airy");
    settings_->set(pref::accent, nullptr);
    QCOMPARE(
        store_->file(),
        QByteArray("{\"theme\":\"Airy\",\"setupDone\":true,\"textScale\":1.2,\"accent\":null}"));
    QVERIFY(!settings_->accent().has_value());
    QCOMPARE(OV::p().name, QStringLiteral("Airy"));
    // Text beyond ASCII is written as it is, in UTF-8, and not as escape sequences.
    settings_->set(pref::actHidden, Json::array({"Ünïcödé"}));
    QVERIFY(store_->file().endsWith("\"actHidden\":[\"Ünïcödé\"]}"));
    // One write for each of the four set calls; load added none, because setupDone was already
    // there.
    QCOMPARE(store_->writes, 4);
  }

  void migration_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("after");  // the file after load
    QTest::addColumn<int>("writes");
    // A filled file without setupDone belongs to someone who already used the program, so load
    // adds the flag at the end and saves once.
    QTest::newRow("older version") << QByteArray("{\"theme\":\"Ocean\"}")
                                   << QByteArray("{\"theme\":\"Ocean\",\"setupDone\":true}") << 1;
    // An empty map says nothing about earlier use, so it is treated like a first start and setup
    // remains to be done.
    QTest::newRow("empty map") << QByteArray("{}") << QByteArray("{}") << 0;
    QTest::newRow("setup not done") << QByteArray("{\"setupDone\":false,\"textScale\":2}")
                                    << QByteArray("{\"setupDone\":false,\"textScale\":2}") << 0;
  }
  void migration() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, after);
    QFETCH(int, writes);
    store_->put(file);
    settings_->load();
    QCOMPARE(store_->file(), after);
    QCOMPARE(store_->writes, writes);
    QCOMPARE(settings_->setupDone(), after.contains("\"setupDone\":true"));
  }

  // Listeners see the new value before the file is written; a failed write
  // keeps the value in memory and the next save stores it.
  void setTellsTheListenersThenSaves() {
    settings_->load();
    QList<double> seen;
    QList<int> writesSeen;
    // The lambda refers to locals of this function. The connection lasts until init replaces the
    // Settings object, and no value is set between the end of this test and that point.
    connect(settings_.get(), &Settings::changed, this, [&] {
      seen << settings_->textScale();
      writesSeen << store_->writes;
    });
    settings_->set(pref::textScale, 1.2);
    QCOMPARE(seen, QList<double>{1.2});
    // The count was still 0 when the listener ran, which shows that the notice came before the
    // write.
    QCOMPARE(writesSeen, QList<int>{0});
    QCOMPARE(store_->writes, 1);

    store_->failWrites = true;
    // The write fails, so the file keeps its old text while the new value is already in use.
    settings_->set(pref::callVolume, 0.5);
    QCOMPARE(settings_->callVolume(), 0.5);
    QCOMPARE(store_->file(), QByteArray("{\"textScale\":1.2}"));
    store_->failWrites = false;
    // Each save writes the whole map, so the callVolume that failed to reach the file goes along
    // with push.
    settings_->set(pref::push, false);
    QCOMPARE(store_->file(), QByteArray("{\"textScale\":1.2,\"callVolume\":0.5,\"push\":false}"));
    // The set whose write failed told the listeners as well.
    QCOMPARE(seen.size(), 3);
  }

  void modListReadsWhatItCan() {
    store_->put(
        "{\"setupDone\":true,\"mods\":[5,\"x\",{\"source\":\"name \\\"A\\\"\"},"
        "{\"source\":7,\"enabled\":false},{\"enabled\":\"no\"},{\"source\":null}]}");
    settings_->load();
    // 5 and "x" are not objects and are dropped. A source of 7 becomes the text "7", a missing or
    // null source becomes empty, and an enabled that is absent or not a boolean counts as true.
    QCOMPARE(settings_->modList(), (QList<ModEntry>{{QStringLiteral("name \"A\""), true},
                                                    {QStringLiteral("7"), false},
                                                    {QString(), true},
                                                    {QString(), true}}));
    // Entries one, three and four are enabled; an empty source still counts as a mod, unlike a
    // source that cannot be parsed.
    QCOMPARE(settings_->engine().mods().size(), 3u);  // the enabled ones
  }

  // The engine follows the mods list; its themes join the theme list and a
  // chosen mod theme falls back to the default (keeping the accent) while
  // its mod is off; its ringtones are offered through the engine.
  void theModsListDrivesTheEngineAndTheThemes() {
    settings_->load();
    const auto builtins = builtinPalettes().size();
    settings_->saveMods({{kThemeMod, true}, {QStringLiteral("theme {"), true}});
    QCOMPARE(settings_->engine().mods().size(), 1u);  // the broken one is left out
    // Only the mod that could be read adds a palette, and it comes after the built-in ones.
    QCOMPARE(settings_->themes().size(), builtins + 1);
    QCOMPARE(settings_->themes().back().name, QStringLiteral("Glow"));
    QCOMPARE(settings_->engine().ringtones().keys(), QStringList{QStringLiteral("Chime")});
    QCOMPARE(*settings_->engine().ringtones().find(QStringLiteral("Chime")),
             QStringLiteral("E5 G5 C6:2"));

    int notices = 0;
    // Connected after the first saveMods, so that call is not part of the count.
    connect(settings_.get(), &Settings::changed, this, [&] { ++notices; });
    settings_->set(pref::theme, "Glow");
    QCOMPARE(OV::p().name, QStringLiteral("Glow"));
    QCOMPARE(OV::p().accent, QRgb(0xFFFF0000));
    // The chosen accent wins over the mod's own #ff0000.
    settings_->set(pref::accent, 0xFF0000FFu);
    QCOMPARE(OV::p().accent, QRgb(0xFF0000FF));

    settings_->saveMods({{kThemeMod, false}});
    QVERIFY(settings_->engine().mods().empty());
    QCOMPARE(settings_->themes().size(), builtins);
    QCOMPARE(settings_->themeName(), QStringLiteral("Glow"));  // the choice stays
    QCOMPARE(OV::p().name, QStringLiteral("Airy Dark"));
    QCOMPARE(OV::p().accent, QRgb(0xFF0000FF));
    QVERIFY(settings_->engine().ringtones().empty());

    settings_->saveMods({{kThemeMod, true}});
    // The stored name was never changed, so turning the mod on again brings its theme back without
    // a new choice.
    QCOMPARE(OV::p().name, QStringLiteral("Glow"));
    // Two set calls and two saveMods calls, one notice each.
    QCOMPARE(notices, 4);
    // The keys stand in the order they were first set: mods, then theme, then accent. Turning the
    // mod off and on replaced the list in its place.
    QCOMPARE(
        store_->file(),
        QByteArray::fromStdString(Json{
            {"mods", Json::array({Json{{"source", kThemeMod.toStdString()}, {"enabled", true}}})},
            {"theme", "Glow"},
            {"accent", 0xFF0000FFu}}.dump()));
  }

  // A file that holds no preferences gives empty ones, as the first start
  // does, but what it held is kept aside, not overwritten by the next save.
  void aDamagedFileIsKeptAside_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("unreadable");
    QTest::newRow("cut short") << QByteArray("{\"theme\":\"Ocean\",\"mods\":[{\"sour") << false;
    QTest::newRow("not an object") << QByteArray("[1,2]") << false;
    QTest::newRow("empty") << QByteArray("") << false;
    // 0xC3 opens a two-byte character, but 0x28 cannot continue one, so the text is not valid
    // UTF-8 although its JSON structure is complete.
    QTest::newRow("bad UTF-8") << QByteArray("{\"theme\":\"\xC3\x28\"}") << false;
    // The content is good; only the failing read makes this file count as damaged.
    QTest::newRow("unreadable") << QByteArray("{\"theme\":\"Ocean\"}") << true;
  }
  void aDamagedFileIsKeptAside() {
    QFETCH(QByteArray, file);
    QFETCH(bool, unreadable);
    store_->put(file);
    store_->unreadable = unreadable;
    settings_->load();
    QVERIFY(settings_->prefs().empty());
    QVERIFY(!settings_->setupDone());
    // load itself moved the file, before any value was set, and without writing a new one.
    QCOMPARE(store_->aside(), file);
    QCOMPARE(store_->writes, 0);
    // The whole number 2 is stored as given, so the file says 2 and not 2.0.
    settings_->set(pref::textScale, 2);
    QCOMPARE(store_->file(), QByteArray("{\"textScale\":2}"));
    QCOMPARE(store_->aside(), file);
  }

  void aDamagedFileThatCannotBeMovedIsNeverOverwritten() {
    const QByteArray file("{\"mods\":[{\"source\":\"name \\\"Mine\\\"\"");
    store_->put(file);
    store_->failAside = true;
    settings_->load();
    settings_->set(pref::textScale, 2);
    QCOMPARE(settings_->textScale(), 2.0);  // the run goes on with it
    // The storage counts attempts, so 0 means that the save was never tried: a file that could not
    // be set aside blocks every write over it.
    QCOMPARE(store_->writes, 0);
    QCOMPARE(store_->file(), file);
  }

 private:
  // Members are destroyed in reverse order, so the Settings and the storage go before the folder
  // they work on is deleted.
  std::unique_ptr<QTemporaryDir> dir_;
  // Shared with the Settings object, so a test can switch failures on and read the write count
  // while the settings are in use.
  std::shared_ptr<FolderPrefs> store_;
  std::unique_ptr<Settings> settings_;
};

// No GUI application is created: the palettes and the theme controller are checked as plain
// values, without a window.
QTEST_GUILESS_MAIN(SettingsTest)
#include "settings_test.moc"
