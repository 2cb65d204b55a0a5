// The settings screens' rules as tables: the keys screen's texts and the
// recovery code's shape, the setup's pages and friend line, the text size
// steps and the accent choice, the mods editor's summaries and checks, and
// the activity dialog's game and hidden-name lists; and the appearance and
// mods models on real preferences (what they store, rows changed in place,
// a mod's theme offered while the mod is on).
#include "app/services/settings.hpp"

#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <memory>

#include "app/ui/root/keys_model.hpp"
#include "app/ui/root/setup_model.hpp"
#include "app/ui/settings/activity_settings_model.hpp"
#include "app/ui/settings/appearance_model.hpp"

namespace vel::app::test {

namespace {

// Stands in for the preferences file: loading reports it as missing with no text, so a Settings
// built on it starts from its defaults, and saving keeps the latest text in memory instead of
// touching the disk.
class MemoryPrefs : public PrefsStorage {
 public:
  Loaded loadPrefsText() override { return {State::missing, {}}; }
  bool savePrefsText(const QByteArray& text) override {
    saved = text;
    return true;
  }
  bool setPrefsAside() override { return true; }
  QByteArray saved;
};

// A loaded Settings on its own in-memory store. The order of the members matters: store is
// declared first, so it is built before settings, whose constructor takes it.
struct Prefs {
  Prefs() : store(std::make_shared<MemoryPrefs>()), settings(store) { settings.load(); }
  std::shared_ptr<MemoryPrefs> store;
  Settings settings;
};

// Keeps the order of the model, so a comparison with a list checks the order of the themes as well
// as their presence.
QStringList themeNames(const AppearanceModel& model) {
  QStringList names;
  for (const QVariant& theme : model.themes())
    names << theme.toMap().value("name").toString();
  return names;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot it is named after, which then runs once per row and reads its columns with QFETCH.
class SettingsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The argument is an optional bool: on, off, or not yet known. The screen's copy and the
  // sign-out warning treat unknown as off, so neither promises a backup before the answer is in,
  // while backupForm keeps the three apart.
  void keysScreenTexts() {
    const keys_rules::KeysCopy with = keys_rules::keysCopy(true);
    QVERIFY(with.withBackup);
    QCOMPARE(with.title, QStringLiteral("Unlock your messages"));
    // Off and not yet known read alike.
    for (const std::optional<bool> backup : {std::optional<bool>(false), std::optional<bool>()}) {
      const keys_rules::KeysCopy without = keys_rules::keysCopy(backup);
      QVERIFY(!without.withBackup);
      QCOMPARE(without.title, QStringLiteral("Set up this device"));
      QVERIFY(without.text.startsWith("This account's keys are on another device"));
      QVERIFY(keys_rules::signOutText(backup).startsWith("Backup is off:"));
    }
    QVERIFY(keys_rules::signOutText(true).startsWith("Your messages stay safe."));
    // Here unknown has its own name, unlike in the copy above.
    QCOMPARE(keys_rules::backupFormName(keys_rules::backupForm(std::nullopt)), "checking");
    QCOMPARE(keys_rules::backupFormName(keys_rules::backupForm(true)), "on");
    QCOMPARE(keys_rules::backupFormName(keys_rules::backupForm(false)), "off");
  }

  void recoveryCodeShape_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("shaped");
    QTest::newRow("six groups") << "ABCD-EFGH-JKLM-NPQR-STUV-WXYZ" << true;
    QTest::newRow("digits 2 to 9") << "2345-6789-2345-6789-2345-6789" << true;
    QTest::newRow("I is left out") << "ABCD-EFGH-IJKL-NPQR-STUV-WXYZ" << false;
    QTest::newRow("O is left out") << "ABCD-EFGH-JKLM-NOPQ-STUV-WXYZ" << false;
    QTest::newRow("0 and 1 are left out") << "ABCD-EFGH-JKLM-NPQR-STUV-WX01" << false;
    QTest::newRow("lower case") << "abcd-efgh-jklm-npqr-stuv-wxyz" << false;
    QTest::newRow("five groups") << "ABCD-EFGH-JKLM-NPQR-STUV" << false;
    // A regular expression ending in $ would let this through, since $ also matches just before a
    // final line feed. The check has to hold to the very end of the text.
    QTest::newRow("a final line feed") << "ABCD-EFGH-JKLM-NPQR-STUV-WXYZ\n" << false;
  }
  void recoveryCodeShape() {
    QFETCH(QString, code);
    QFETCH(bool, shaped);
    QCOMPARE(keys_rules::isRecoveryCode(code), shaped);
  }

  void setupPages_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("back");
    QTest::addColumn<QString>("label");
    QTest::newRow("look") << 0 << false << "Next";
    QTest::newRow("profile") << 1 << true << "Next";
    QTest::newRow("backup") << 2 << true << "Next";
    QTest::newRow("friends") << 3 << true << "Let's go";
  }
  void setupPages() {
    QFETCH(int, page);
    QFETCH(bool, back);
    QFETCH(QString, label);
    QCOMPARE(setup_rules::showsBack(page), back);
    QCOMPARE(setup_rules::primaryLabel(page), label);
    // Ties the last page to kSteps, so a change in the number of steps must move isLast with it.
    QCOMPARE(setup_rules::isLast(page), page == setup_rules::kSteps - 1);
  }

  // The query is trimmed and keeps its "@", and a blank line gives no query at all rather than an
  // empty one.
  void setupFriendLine() {
    QCOMPARE(setup_rules::friendQuery("   "), std::nullopt);
    QCOMPARE(setup_rules::friendQuery(""), std::nullopt);
    QCOMPARE(setup_rules::friendQuery("  @Bob "), std::optional<QString>("@Bob"));
    // As typed, without its first "@".
    QCOMPARE(setup_rules::requestSent("@Bob"), QStringLiteral("Friend request sent to @Bob"));
    // The "@" is dropped wherever it stands, not just at the front, and one is then put before the
    // name: "Al@ice" becomes "Alice", shown as "@Alice".
    QCOMPARE(setup_rules::requestSent("Al@ice"), QStringLiteral("Friend request sent to @Alice"));
    QCOMPARE(setup_rules::requestSent("carol"), QStringLiteral("Friend request sent to @carol"));
  }

  // Step n stands for 0.85 + n × 0.05, so 12 steps run from 0 (85%) to 11 (140%), and the default
  // 1.0 is step 3. Stored values outside the range are held to its ends.
  void textScaleSteps_data() {
    QTest::addColumn<double>("stored");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("label");
    QTest::newRow("default") << 1.0 << 3 << "100%";
    QTest::newRow("lowest") << 0.85 << 0 << "85%";
    QTest::newRow("highest") << 1.4 << 11 << "140%";
    QTest::newRow("below the range") << 0.5 << 0 << "85%";
    QTest::newRow("above the range") << 3.0 << 11 << "140%";
    // 1.12 lies 5.4 steps above 0.85 and lands on step 5, which is 0.85 + 0.25 = 1.10.
    QTest::newRow("between steps") << 1.12 << 5 << "110%";
    // NaN compares false with everything, so holding it to the range can't be relied on to catch
    // it; it has to come out as the default step, not as an end of the range.
    QTest::newRow("not a number") << std::nan("") << 3 << "100%";
  }
  void textScaleSteps() {
    QFETCH(double, stored);
    QFETCH(int, step);
    QFETCH(QString, label);
    QCOMPARE(appearance_rules::scaleStep(stored), step);
    QCOMPARE(appearance_rules::scaleLabel(appearance_rules::scaleAt(step)), label);
    // A step must survive the trip to a scale and back. 0.05 has no exact binary form, so cutting
    // off the fraction instead of rounding could lose a step here.
    QCOMPARE(appearance_rules::scaleStep(appearance_rules::scaleAt(step)), step);
  }

  // Index 0 means no accent of the user's own, so the theme's colour applies; the offered colours
  // start at 1, and a stored colour that is not among them gives -1.
  void accentChoice() {
    QCOMPARE(appearance_rules::accentIndex(std::nullopt), 0);
    QCOMPARE(appearance_rules::accentIndex(0xFF6C7CFF), 1);
    QCOMPARE(appearance_rules::accentIndex(0xFF3B82F6), 10);
    QCOMPARE(appearance_rules::accentIndex(0xFF123456), -1);
  }

  // What the tab stores, from empty settings: the defaults shown, then a
  // colour, the theme's own again (null), and the slider dragged down.
  void appearanceStoresEachChoice() {
    Prefs prefs;
    AppearanceModel model;
    model.setSettings(&prefs.settings);
    QCOMPARE(model.selectedTheme(), QStringLiteral("Airy Dark"));
    QCOMPARE(model.accentIndex(), 0);
    QCOMPARE(model.scaleLabel(), QStringLiteral("100%"));
    QCOMPARE(themeNames(model), QStringList({"Airy Dark", "Airy", "Midnight", "AMOLED", "Ocean",
                                             "Forest", "Sunset", "Light"}));

    model.chooseTheme("Ocean");
    QCOMPARE(model.selectedTheme(), QStringLiteral("Ocean"));
    model.chooseAccent(2);
    QCOMPARE(*prefs.settings.value(pref::accent), Json(0xFF8B5CF6));
    QCOMPARE(model.accentIndex(), 2);
    model.chooseAccent(0);
    // Choosing the theme's own colour leaves the key in place with a null value instead of
    // removing it, so both the presence and the null are checked.
    QVERIFY(prefs.settings.prefs().contains("accent"));
    QVERIFY(prefs.settings.prefs().at("accent").is_null());
    QCOMPARE(model.accentIndex(), 0);

    // Records the scale at every change signal, so the list shows a skipped step or a signal sent
    // twice, which the final value alone would hide.
    QList<double> stored;
    connect(&prefs.settings, &Settings::changed, this,
            [&] { stored << prefs.settings.textScale(); });
    // Starts one below the current step 3 and goes through 2, 1 and 0, which should store 0.95,
    // 0.9 and 0.85.
    for (int step = model.scaleStep() - 1; step >= 0; --step)
      model.chooseScaleStep(step);
    QCOMPARE(stored, QList<double>({0.95, 0.9, 0.85}));
    QCOMPARE(model.scaleLabel(), QStringLiteral("85%"));
  }

  // The two texts count differently: the summary leaves out zero counts and uses the singular for
  // one, while the strip lists all four counts in the plural form, as in "1 themes".
  void modChecks_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("strip");
    QTest::newRow("the starter") << QString::fromUtf8(appearance_rules::kStarterText) << true
                                 << "My mod"
                                 << "1 theme · 2 commands · 1 replacement · 3 rules"
                                 << "Looks good: 1 themes, 2 commands, 1 replacements, 3 rules.";
    QTest::newRow("a name only") << "name \"Quiet\"\n"
                                 << true << "Quiet"
                                 << "Does nothing yet"
                                 << "Looks good: 0 themes, 0 commands, 0 replacements, 0 rules.";
    QTest::newRow("empty") << "" << true << "Untitled mod"
                           << "Does nothing yet"
                           << "Looks good: 0 themes, 0 commands, 0 replacements, 0 rules.";
    QTest::newRow("one command") << "command hi \"hello\"\n"
                                 << true << "Untitled mod"
                                 << "1 command"
                                 << "Looks good: 0 themes, 1 commands, 0 replacements, 0 rules.";
    QTest::newRow("an unknown statement") << "name \"x\"\nfly away\n"
                                          << false << "Edit mod"
                                          << ""
                                          << "";
  }
  void modChecks() {
    QFETCH(QString, source);
    QFETCH(bool, parses);
    QFETCH(QString, title);
    QFETCH(QString, summary);
    QFETCH(QString, strip);
    ModEditorModel editor;
    // No settings are attached: parsing, title and strip depend on the text alone.
    editor.setText(source);
    QCOMPARE(editor.parses(), parses);
    QCOMPARE(editor.title(), title);
    if (parses) {
      QCOMPARE(editor.strip(), strip);
      QCOMPARE(appearance_rules::modSummary(Mod::parse(source)), summary);
    } else {
      QVERIFY2(editor.strip().startsWith("Line 2: "), qPrintable(editor.strip()));
    }
  }

  // New mods, a switch and a broken entry through the list and the editor:
  // rows change in place, a broken mod stays off, and a mod's theme is
  // offered only while it is on.
  void modsListAndThemes() {
    // The list, the theme picker and the editors share one Settings and are not told of each
    // other's changes; what one stores must reach the others through it.
    Prefs prefs;
    ModListModel list;
    list.setSettings(&prefs.settings);
    AppearanceModel look;
    look.setSettings(&prefs.settings);
    // The spies are made after setSettings, so their counts cover just the changes that follow.
    QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    QCOMPARE(list.count(), 0);

    // An editor given no position starts from the starter text, and saving it adds a new entry,
    // switched on, which is why its theme "Neon" is offered at once.
    ModEditorModel fresh;
    fresh.setSettings(&prefs.settings);
    QCOMPARE(fresh.text(), QString::fromUtf8(appearance_rules::kStarterText));
    QVERIFY(fresh.save());
    QCOMPARE(list.count(), 1);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(list.data(list.index(0), ModListModel::TitleRole).toString(),
             QStringLiteral("My mod"));
    QVERIFY(themeNames(look).contains("Neon"));

    list.setEnabled(0, false);
    QCOMPARE(list.data(list.index(0), ModListModel::EnabledRole).toBool(), false);
    QCOMPARE(changed.count(), 1);
    QVERIFY(!themeNames(look).contains("Neon"));
    // Switching a mod off leaves its text as it was.
    QCOMPARE(prefs.settings.modList().value(0).source,
             QString::fromUtf8(appearance_rules::kStarterText));

    // A broken entry in the file: shown as such, its switch refused.
    prefs.settings.set(pref::mods, Json::array({{{"source", "nonsense here"}, {"enabled", true}}}));
    QCOMPARE(list.count(), 1);
    QVERIFY(list.data(list.index(0), ModListModel::BrokenRole).toBool());
    QCOMPARE(list.data(list.index(0), ModListModel::TitleRole).toString(),
             QStringLiteral("Broken mod"));
    // The entry is stored as enabled, but a text that doesn't parse counts as off whatever its
    // flag says.
    QVERIFY(!list.data(list.index(0), ModListModel::EnabledRole).toBool());
    list.setEnabled(0, true);
    QCOMPARE(prefs.settings.modList().value(0).source, QStringLiteral("nonsense here"));

    // Edited into shape at its place; then deleted.
    ModEditorModel edit;
    edit.setSettings(&prefs.settings);
    edit.setPosition(0);
    QCOMPARE(edit.text(), QStringLiteral("nonsense here"));
    // Text that doesn't parse is refused, so save returns false until the next line replaces it.
    QVERIFY(!edit.save());
    edit.setText("name \"Fixed\"\n");
    QVERIFY(edit.save());
    QCOMPARE(list.data(list.index(0), ModListModel::TitleRole).toString(), QStringLiteral("Fixed"));
    QVERIFY(prefs.settings.modList().value(0).enabled);
    edit.remove();
    QCOMPARE(list.count(), 0);
    // Adding, switching, replacing, editing and deleting all went through without a model reset,
    // which would make an attached view drop its selection and scroll position.
    QCOMPARE(resets.count(), 0);
  }

  // The proposed name loses a final ".exe" in either case, turns a run of "-" or "_" into one
  // space and keeps its capitals: "super__tux--kart" becomes "super tux kart". An ".exe" further
  // in stays, as "a.exe.bak" shows.
  void gameNames_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("runs of - and _") << "/home/u/my_cool-game.exe"
                                     << "my_cool-game.exe"
                                     << "my cool game";
    // A Windows path must be split at its backslashes on whatever platform the test runs.
    QTest::newRow("upper case") << "C:\\Games\\GAME.EXE"
                                << "GAME.EXE"
                                << "GAME";
    QTest::newRow("no extension") << "/opt/bin/super__tux--kart"
                                  << "super__tux--kart"
                                  << "super tux kart";
    QTest::newRow("exe inside the name") << "a.exe.bak"
                                         << "a.exe.bak"
                                         << "a.exe.bak";
  }
  void gameNames() {
    QFETCH(QString, path);
    QFETCH(QString, file);
    QFETCH(QString, proposed);
    QCOMPARE(activity_rules::programFileName(path), file);
    // Takes the file name from the table, not from the call above, so the two functions are
    // checked independently.
    QCOMPARE(activity_rules::proposedGameName(file), proposed);
  }

  // The list functions return a new list and leave the one passed in alone, so games and hidden
  // serve several checks.
  void gameAndHiddenLists() {
    auto game = [](const char* exe, const char* name) {
      UiCustomGame g;
      g.exe = exe;
      g.name = name;
      return g;
    };
    const QList<UiCustomGame> games = {game("Doom.exe", "Doom"), game("quake.exe", "Quake")};
    // Another case replaces the entry and moves it to the end.
    const auto replaced = activity_rules::withGame(games, "DOOM.EXE", "  Doom Eternal ");
    QVERIFY(replaced);
    QCOMPARE(replaced->size(), 2);
    QCOMPARE(replaced->at(0).exe, QStringLiteral("quake.exe"));
    QCOMPARE(replaced->at(1).exe, QStringLiteral("DOOM.EXE"));
    QCOMPARE(replaced->at(1).name, QStringLiteral("Doom Eternal"));
    // A name that is blank once trimmed gives no list at all, so the caller can tell a refusal
    // from a change.
    QVERIFY(!activity_rules::withGame(games, "x.exe", "   "));
    // Removing matches the file name exactly.
    QCOMPARE(activity_rules::withoutGame(games, "doom.exe").size(), 2);
    QCOMPARE(activity_rules::withoutGame(games, "Doom.exe").size(), 1);

    const QStringList hidden = {"Spotify", "Chess"};
    // Hiding a name already on the list changes nothing, while unhiding takes out all copies of a
    // name, should a list hold duplicates.
    QCOMPARE(activity_rules::withHidden(hidden, "Chess"), hidden);
    QCOMPARE(activity_rules::withHidden(hidden, "Tetris"),
             QStringList({"Spotify", "Chess", "Tetris"}));
    QCOMPARE(activity_rules::withoutHidden({"a", "b", "a"}, "a"), QStringList({"b"}));

    using activity_rules::Status;
    // The first argument, when true, decides alone. Otherwise a detection result with nothing in
    // it reads the same as no result, and a present entry counts as found even with its fields at
    // their defaults.
    QCOMPARE(activity_rules::statusOf(true, std::nullopt), Status::Current);
    QCOMPARE(activity_rules::statusOf(false, std::nullopt), Status::Nothing);
    UiDetectedAll found;
    QCOMPARE(activity_rules::statusOf(false, found), Status::Nothing);
    found.media = UiDetected{};
    QCOMPARE(activity_rules::statusOf(false, found), Status::FoundNotShared);
  }
};

}  // namespace vel::app::test

// Supplies main and runs the class. The include after it brings in the moc output, needed here
// because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_MAIN(vel::app::test::SettingsTest)
#include "settings_test.moc"
