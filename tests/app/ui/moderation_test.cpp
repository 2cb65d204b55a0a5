// The moderation screens' rules as tables: the two role orders, the
// permission count and switches (bits this version does not name kept),
// slow mode's labels, the posting choice and the override it makes, the
// audit sentences and icons and a ban's subtitle; then, on real sessions,
// a role saved from the editor keeping a bit the editor does not show,
// and the audit log read past its first page by the id of the oldest
// entry, with entries added meanwhile shifting nothing.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/bindings/api.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/moderation/moderation_models.hpp"
#include "app/ui/moderation/moderation_rules.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

using namespace vel::app;
using vel::app::test::get;
using vel::app::test::User;
using vel::app::test::waitUntil;

namespace {

// The name is just the id as text, so a table row needs only an id, a position and the default
// flag, and ids() turns the ordered result back into numbers to compare.
UiRole role(qint64 id, qint32 position, bool isDefault = false) {
  UiRole r;
  r.id = id;
  r.name = QString::number(id);
  r.position = position;
  r.isDefault = isDefault;
  return r;
}

// Keeps the order of the list, so a failed comparison shows the wrong order itself and UiRole
// needs no equality operator here.
QList<qint64> ids(const QList<UiRole>& roles) {
  QList<qint64> out;
  for (const UiRole& r : roles)
    out << r.id;
  return out;
}

// The label is the bit's number as text; the counting rule these are passed to is checked by bit.
UiPermission named(qint64 bit) {
  UiPermission p;
  p.bit = bit;
  p.label = QString::number(bit);
  return p;
}

// Role 7 is made up: the posting cases look at the allow and deny masks alone, so no role with
// that id has to exist.
UiChannelOverride over(qint64 allow, qint64 deny) {
  UiChannelOverride o;
  o.role = 7;
  o.allow = allow;
  o.deny = deny;
  return o;
}

}  // namespace

// The table tests call rules that need no session. The later ones share one server, one account
// and one space, so what one test adds to the space, such as a role and its audit entries, is
// still there for those declared after it.
class ModerationTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void roleOrders_data();
  void roleOrders();
  void permissionBits_data();
  void permissionBits();
  void slowModeLabels_data();
  void slowModeLabels();
  void posting_data();
  void posting();
  void auditText_data();
  void auditText();
  void auditIcons_data();
  void auditIcons();
  void banSubtitles();

  // Qt Test runs this before the first test function wherever it is declared, so the server and
  // the account are already up during the table tests.
  void initTestCase();
  void editorKeepsBitsItDoesNotShow();
  void auditLogPagesByTheOldestEntry();
  void channelPostingKeepsTheOtherBits();
  void newBotSecretHeldUntilCleared();
  void cleanupTestCase();

 private:
  // Declared first and so destroyed last: members go in reverse order, which leaves the directory
  // in place until the user and the server are gone.
  QTemporaryDir _dir;
  std::unique_ptr<vel::devserver::TestServer> _server;
  QString _url;
  // Holds both the core, for setting things up directly, and the state that the models read. It
  // has to go before _server, to which it is connected.
  std::unique_ptr<User> _alice;
  // The space made in initTestCase; roles and channels of the session tests are created in it.
  qint64 _space = 0;
};

// ------------------------------------------------------------------ rules

void ModerationTest::roleOrders_data() {
  QTest::addColumn<QList<UiRole>>("roles");
  QTest::addColumn<QList<qint64>>("list");
  QTest::addColumn<QList<qint64>>("posting");
  // The default role at the highest position still goes last in the list
  // and first under "Who can post".
  QTest::newRow("default highest") << QList<UiRole>{role(1, 9, true), role(2, 1), role(3, 5)}
                                   << QList<qint64>{3, 2, 1} << QList<qint64>{1, 3, 2};
  // The default role now has the lowest position, -4, and stands in the middle of the input, yet
  // both results equal those of the row above: the flag outweighs the position, and the others go
  // from high to low, 5 before 1.
  QTest::newRow("default lowest") << QList<UiRole>{role(2, 1), role(1, -4, true), role(3, 5)}
                                  << QList<qint64>{3, 2, 1} << QList<qint64>{1, 3, 2};
  QTest::newRow("only default") << QList<UiRole>{role(1, 0, true)} << QList<qint64>{1}
                                << QList<qint64>{1};
  // A space's roles may not have arrived yet, so an empty list must give two empty lists and not
  // reach for a default role.
  QTest::newRow("none") << QList<UiRole>{} << QList<qint64>{} << QList<qint64>{};
}

// Each row is ordered twice from the same roles, once for each screen, so a change to one order
// that leaks into the other shows up here.
void ModerationTest::roleOrders() {
  QFETCH(QList<UiRole>, roles);
  QFETCH(QList<qint64>, list);
  QFETCH(QList<qint64>, posting);
  QCOMPARE(ids(moderation::rolesForList(roles)), list);
  QCOMPARE(ids(moderation::rolesForPosting(roles)), posting);
}

void ModerationTest::permissionBits_data() {
  QTest::addColumn<qint64>("perms");
  QTest::addColumn<qint64>("bit");
  QTest::addColumn<bool>("on");
  QTest::addColumn<qint64>("after");
  // Counted on perms as given, not on the result: in the first row 64 is the only named bit before
  // the switch, so the count is 1 although after holds both 64 and 32.
  QTest::addColumn<int>("count");
  // The 1 is widened before the shift, since 40 places are more than a 32-bit int has.
  constexpr qint64 kUnknown = qint64(1) << 40;  // a bit of a newer server
  QTest::newRow("set beside an unknown bit")
      << (kUnknown | 64) << qint64(32) << true << (kUnknown | 64 | 32) << 1;
  // Only 64 goes: 32 and the high bit stay. The count of 2 is for 32 and 64 as they were before
  // the clearing.
  QTest::newRow("clear beside an unknown bit")
      << (kUnknown | 64 | 32) << qint64(64) << false << (kUnknown | 32) << 2;
  // Clearing must not act as a toggle: flipping 8 here would turn it on. The count is 0 because
  // the one bit set has no name.
  QTest::newRow("clear what is not set") << kUnknown << qint64(8) << false << kUnknown << 0;
  // Setting must not act as an addition: 2048 + 2048 would give 4096, another bit altogether.
  QTest::newRow("set what is set") << qint64(2048) << qint64(2048) << true << qint64(2048) << 1;
}

void ModerationTest::permissionBits() {
  QFETCH(qint64, perms);
  QFETCH(qint64, bit);
  QFETCH(bool, on);
  QFETCH(qint64, after);
  QFETCH(int, count);
  QCOMPARE(moderation::withPermission(perms, bit, on), after);
  // Only named bits count: 32, 64 and 2048 are named here, the high one is
  // not.
  QCOMPARE(moderation::permCount(perms, {named(32), named(64), named(2048)}), count);
}

void ModerationTest::slowModeLabels_data() {
  QTest::addColumn<quint32>("seconds");
  QTest::addColumn<QString>("label");
  // Zero has a word of its own and never reads as "0 seconds".
  QTest::newRow("off") << 0u << "Off";
  QTest::newRow("5 s") << 5u << "5 seconds";
  // 59 and 60 lie on either side of the change from seconds to minutes.
  QTest::newRow("59 s") << 59u << "59 seconds";
  QTest::newRow("1 min") << 60u << "1 minute";
  QTest::newRow("90 s") << 90u << "1 minutes";
  QTest::newRow("2 min") << 120u << "2 minutes";
  // One second short of an hour still counts in whole minutes: 59 × 60 = 3540, and the 59 seconds
  // left over are not shown. The next row, 3600, is the first to read in hours.
  QTest::newRow("59 min") << 3599u << "59 minutes";
  QTest::newRow("1 h") << 3600u << "1 hour";
  QTest::newRow("2 h") << 7200u << "2 hours";
  QTest::newRow("6 h") << 21600u << "6 hours";
}

void ModerationTest::slowModeLabels() {
  QFETCH(quint32, seconds);
  QFETCH(QString, label);
  QCOMPARE(moderation::slowModeLabel(seconds), label);
  // A value that is not a choice shows "Off".
  const int at = moderation::slowModeIndex(seconds);
  // The index is used without a range check, so it has to point at an entry for every input. A
  // value among the choices comes back as itself; another one lands on the entry 0, which the
  // choices therefore must contain.
  QCOMPARE(moderation::slowModeChoices()[at],
           moderation::slowModeChoices().contains(seconds) ? seconds : 0u);
}

void ModerationTest::posting_data() {
  // before is the stored override, absent when the role has none in the channel. shown is how it
  // reads, choice is what is picked next, and allow and deny are the masks that pick must give.
  QTest::addColumn<std::optional<UiChannelOverride>>("before");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<QString>("choice");
  QTest::addColumn<qint64>("allow");
  QTest::addColumn<qint64>("deny");
  // Bit 64 is the posting permission. With nothing stored the choice starts from two empty masks,
  // so "allow" gives 64 and 0.
  QTest::newRow("no override, allow") << std::optional<UiChannelOverride>{} << "default"
                                      << "allow" << qint64(64) << qint64(0);
  // The bit has to move from one mask to the other: adding it to allow alone would leave 64 on
  // both sides.
  QTest::newRow("denied, allow") << std::optional(over(0, 64)) << "deny"
                                 << "allow" << qint64(64) << qint64(0);
  // Both at once reads "allow"; "default" clears 64 on both sides and keeps
  // the other bits.
  QTest::newRow("both, default") << std::optional(over(64 | 128, 64 | 4)) << "allow"
                                 << "default" << qint64(128) << qint64(4);
  // An override that says nothing about 64 reads as "default", although it exists. Denying adds 64
  // to deny and leaves the 128 in allow alone.
  QTest::newRow("other bits, deny") << std::optional(over(128, 0)) << "default"
                                    << "deny" << qint64(128) << qint64(64);
}

void ModerationTest::posting() {
  QFETCH(std::optional<UiChannelOverride>, before);
  QFETCH(QString, shown);
  QFETCH(QString, choice);
  QFETCH(qint64, allow);
  QFETCH(qint64, deny);
  QCOMPARE(moderation::postingOf(before), shown);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  QCOMPARE(moderation::postingOverride(before, choice), (moderation::OverrideBits{allow, deny}));
}

void ModerationTest::auditText_data() {
  QTest::addColumn<QString>("actor");
  QTest::addColumn<QString>("action");
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("detail");
  QTest::addColumn<QString>("text");
  // Target and detail are single letters, so each expected sentence shows where they go and which
  // of them it leaves out: "kick" is given D and does not use it.
  const QString a = QStringLiteral("mo");
  const QString t = QStringLiteral("T");
  const QString d = QStringLiteral("D");
  QTest::newRow("ban") << a << "member.ban" << t << d << "@mo banned T: D";
  // Without a reason the colon goes too, so the sentence does not end in ": ".
  QTest::newRow("ban, no reason") << a << "member.ban" << t << ""
                                  << "@mo banned T";
  QTest::newRow("unban") << a << "member.unban" << t << d << "@mo unbanned T";
  QTest::newRow("kick") << a << "member.kick" << t << d << "@mo kicked T";
  QTest::newRow("timeout") << a << "member.timeout" << t << d << "@mo timed out T for D";
  QTest::newRow("timeout_end") << a << "member.timeout_end" << t << d << "@mo ended T's time-out";
  QTest::newRow("roles") << a << "member.roles" << t << d << "@mo set T's roles to D";
  QTest::newRow("channel.create") << a << "channel.create" << t << d << "@mo made T (D)";
  QTest::newRow("channel.delete") << a << "channel.delete" << t << d << "@mo deleted T";
  QTest::newRow("channel.update") << a << "channel.update" << t << d << "@mo changed T: D";
  QTest::newRow("channel.permissions")
      << a << "channel.permissions" << t << d << "@mo changed who can post in T (D)";
  QTest::newRow("channel.slowmode")
      << a << "channel.slowmode" << t << d << "@mo set slow mode in T to D";
  QTest::newRow("role.create") << a << "role.create" << t << d << "@mo made the role T";
  QTest::newRow("role.update") << a << "role.update" << t << d << "@mo changed the role T";
  QTest::newRow("role.delete") << a << "role.delete" << t << d << "@mo deleted the role T";
  QTest::newRow("server.update") << a << "server.update" << t << d << "@mo changed the server: D";
  // Listing concerns the server as a whole, so neither target nor detail is used.
  QTest::newRow("server.listed") << a << "server.listed" << t << d
                                 << "@mo listed the server in the directory";
  QTest::newRow("server.unlisted")
      << a << "server.unlisted" << t << d << "@mo took the server out of the directory";
  QTest::newRow("invite.create") << a << "invite.create" << t << d << "@mo made an invite (D)";
  QTest::newRow("invite.delete") << a << "invite.delete" << t << d << "@mo deleted the invite T";
  QTest::newRow("invite.reset") << a << "invite.reset" << t << d << "@mo reset the join link";
  // The detail comes before the target here, and in the webhook sentences as well, where it is the
  // quoted name and the target is the place.
  QTest::newRow("message.delete") << a << "message.delete" << t << d
                                  << "@mo deleted a message D in T";
  QTest::newRow("webhook.create") << a << "webhook.create" << t << d
                                  << "@mo added the webhook \"D\" to T";
  QTest::newRow("webhook.delete") << a << "webhook.delete" << t << d
                                  << "@mo removed the webhook \"D\" from T";
  QTest::newRow("bot.create") << a << "bot.create" << t << d << "@mo added the bot T";
  QTest::newRow("bot.delete") << a << "bot.delete" << t << d << "@mo removed the bot T";
  // An action with no sentence of its own falls back to the actor, the raw key, the target and the
  // detail, so an entry of a kind this client does not know still says something.
  QTest::newRow("unknown key") << a << "server.moved" << t << d << "@mo: server.moved T D";
  // An empty handle must not leave a bare "@": "Someone" takes the place of both the sign and the
  // handle.
  QTest::newRow("no actor") << ""
                            << "member.kick" << t << d << "Someone kicked T";
  // Other people's texts go in as they are.
  QTest::newRow("markup kept") << a << "role.create"
                               << "<b>x</b>" << d << "@mo made the role <b>x</b>";
}

// The entry's other fields keep their defaults, so the four columns have to be enough to make the
// sentence.
void ModerationTest::auditText() {
  QFETCH(QString, actor);
  QFETCH(QString, action);
  QFETCH(QString, target);
  QFETCH(QString, detail);
  QFETCH(QString, text);
  UiAuditEntry e;
  e.actorHandle = actor;
  e.action = action;
  e.target = target;
  e.detail = detail;
  QCOMPARE(moderation::auditText(e), text);
}

void ModerationTest::auditIcons_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<QString>("icon");
  // The icon goes with the part of the key before the full stop, so one action stands for each
  // group; a key with no full stop is taken whole.
  QTest::newRow("member") << "member.ban"
                          << "person";
  QTest::newRow("channel") << "channel.slowmode"
                           << "hash";
  QTest::newRow("role") << "role.update"
                        << "shield";
  QTest::newRow("invite") << "invite.reset"
                          << "person-add";
  QTest::newRow("message") << "message.delete"
                           << "trash";
  QTest::newRow("webhook") << "webhook.create"
                           << "webhook";
  QTest::newRow("bot") << "bot.delete"
                       << "robot";
  QTest::newRow("server") << "server.update"
                          << "sliders";
  QTest::newRow("no full stop") << "member"
                                << "person";
  // A group without an icon falls back to the one that "server" has.
  QTest::newRow("unknown") << "thing.done"
                           << "sliders";
}

void ModerationTest::auditIcons() {
  QFETCH(QString, action);
  QFETCH(QString, icon);
  QCOMPARE(moderation::auditIcon(action), icon);
}

// The reason and the dot after it come together: with no reason the line starts at "Banned".
void ModerationTest::banSubtitles() {
  QCOMPARE(moderation::banSubtitle(QStringLiteral("spam"), QStringLiteral("3 Mar")),
           QStringLiteral("spam · Banned 3 Mar"));
  QCOMPARE(moderation::banSubtitle(QString(), QStringLiteral("3 Mar")),
           QStringLiteral("Banned 3 Mar"));
  QCOMPARE(moderation::banSubtitle(QString(), QString()), QStringLiteral("Banned "));
}

// ---------------------------------------------------------- real sessions

void ModerationTest::initTestCase() {
  // A failed check here keeps the test functions from running, so they may take the session for
  // granted.
  QVERIFY(_dir.isValid());
  get(VelLib::init(), 30'000);
  // The server has to be up first: registering needs the address it gives.
  _server = std::make_unique<vel::devserver::TestServer>();
  _url = QString::fromStdString(_server->ws_url());
  _alice = vel::app::test::registerUser(_dir, _url, QStringLiteral("mod_alice"));
  get(_alice->state->start(), 30'000);
  get(_alice->state->createServer(QStringLiteral("Harbour")), 30'000);
  // createServer leaves the new space selected, so its id is read from the selection. The audit
  // test relies on this too when it takes the selected channel.
  _space = *_alice->state->serverId();
}

void ModerationTest::editorKeepsBitsItDoesNotShow() {
  // A role that a newer client gave a bit this one does not name.
  constexpr qint64 kUnknown = qint64(1) << 40;
  // Made through the core because the editor has no switch for the high bit. The refresh after it
  // brings the role into the state, which must have it before the editor is given the id: perms()
  // is read right after, without a wait.
  const qint64 id =
      get(_alice->core.createRole(_space, QStringLiteral("crew"), 0, kUnknown | 64), 30'000);
  get(_alice->state->refreshServers(), 30'000);
  RoleEditorModel editor;
  editor.setState(_alice->state.get());
  editor.setRoleId(idValue(id));
  QCOMPARE(editor.perms(), kUnknown | 64);
  // Its switches are the named ones; the high bit has none.
  for (int i = 0; i < editor.permissions()->count(); ++i)
    QVERIFY(editor.permissions()->get(i).value(QStringLiteral("bit")).toLongLong() < kUnknown);
  // The mask goes from the high bit with 64 to the high bit with 32. Putting it together from the
  // shown switches alone would give 32 and take the unknown permission from the role.
  editor.setPermission(32, true);
  editor.setPermission(64, false);
  // The spaces around the name are there to be trimmed by the save; the one inside stays.
  editor.setName(QStringLiteral("  deck crew "));
  editor.save();
  // busy() is already true when save() returns, so the wait below cannot end before the save has
  // begun.
  QVERIFY(editor.busy());
  QVERIFY(waitUntil([&] { return !editor.busy(); }));
  // Read from the state's server and not from the editor, whose own fields would match even if
  // nothing had been stored.
  const auto stored = [&]() -> std::optional<UiRole> {
    const auto server = _alice->state->server();
    for (const UiRole& r : server->roles) {
      if (r.id == id)
        return r;
    }
    return std::nullopt;
  }();
  QVERIFY(stored.has_value());
  QCOMPARE(stored->permissions, kUnknown | 32);
  QCOMPARE(stored->name, QStringLiteral("deck crew"));
  // The title follows the saved name, already trimmed.
  QCOMPARE(editor.title(), QStringLiteral("Edit deck crew"));
}

void ModerationTest::auditLogPagesByTheOldestEntry() {
  // 60 entries, newest first: a first page of 50, then the rest.
  const qint64 general = *_alice->state->channelId();
  // 5 and 10 take turns, so each call differs from the one before it.
  for (int i = 0; i < 60; ++i)
    get(_alice->core.setSlowMode(general, i % 2 == 0 ? 5u : 10u), 30'000);
  AuditLogModel audit;
  audit.setState(_alice->state.get());
  // Giving the model its state is enough to fetch the first page; nothing else is called.
  QVERIFY(waitUntil([&] { return !audit.loading(); }));
  QCOMPARE(audit.entries()->count(), moderation::kAuditPage);
  QVERIFY(audit.showOlder());
  // Row 49 is the last of the first page and so the oldest shown; the next page has to start below
  // its key.
  const QString oldestShown = audit.entries()->get(49).value(QStringLiteral("key")).toString();
  // Entries made now are newer than every one shown: the next page goes on
  // from the oldest shown and repeats none of them.
  get(_alice->core.setSlowMode(general, 30u), 30'000);
  // Counting rows would go wrong here: with one entry added on top, skipping 50 would start at the
  // old row 49 and list it again.
  audit.loadOlder();
  QVERIFY(waitUntil([&] { return !audit.loading(); }));
  QVERIFY(audit.ended());
  QVERIFY(!audit.showOlder());
  QSet<QString> seen;
  for (int i = 0; i < audit.entries()->count(); ++i) {
    const QVariantMap row = audit.entries()->get(i);
    QVERIFY2(!seen.contains(row.value(QStringLiteral("key")).toString()), "listed twice");
    seen.insert(row.value(QStringLiteral("key")).toString());
    // Keys must fall strictly from row to row, over the seam between the pages too. They are
    // compared as numbers, since as text "9" would come after "10".
    if (i > 0)
      QVERIFY(row.value(QStringLiteral("key")).toLongLong() <
              audit.entries()->get(i - 1).value(QStringLiteral("key")).toLongLong());
  }
  QVERIFY(audit.entries()->get(50).value(QStringLiteral("key")).toLongLong() <
          oldestShown.toLongLong());
  // The second page is added to the first and does not replace it.
  QVERIFY(audit.entries()->count() > 50);
  // The top row is a slow mode change whether or not the entry made meanwhile is listed, so only
  // the start of the sentence is checked.
  QVERIFY(audit.entries()
              ->get(0)
              .value(QStringLiteral("text"))
              .toString()
              .startsWith(QStringLiteral("@mod_alice set slow mode in ")));
}

// The "both, default" case of posting_data once more, this time saved to a real channel by the
// model and read back.
void ModerationTest::channelPostingKeepsTheOtherBits() {
  const qint64 channel = get(_alice->core.createChannel(_space, QStringLiteral("deck"), true,
                                                        UiChannelKind::text, true, false, false),
                             30'000);
  get(_alice->state->refreshServers(), 30'000);
  // The default role is found by its flag, as its id is not known beforehand.
  qint64 everyone = 0;
  const auto server = _alice->state->server();
  for (const UiRole& r : server->roles) {
    if (r.isDefault)
      everyone = r.id;
  }
  // An override that allows and denies posting at once, beside other bits.
  get(_alice->core.setChannelOverride(channel, everyone, 64 | 128, 64 | 4), 30'000);
  ChannelSettingsModel settings;
  settings.setState(_alice->state.get());
  settings.setChannelId(idValue(channel));
  QCOMPARE(settings.title(), QStringLiteral("# deck"));
  // The title is there at once, but the overrides have to be fetched, so the rows are read only
  // after this.
  QVERIFY(waitUntil([&] { return settings.loaded(); }));
  // The default role comes first, the order that rolesForPosting gives.
  QCOMPARE(settings.roles()->get(0).value(QStringLiteral("id")).toLongLong(), everyone);
  // 1 is "allow": with 64 in both masks, allowing wins.
  QCOMPARE(settings.roles()->get(0).value(QStringLiteral("posting")).toInt(), 1);
  // "Save": only a changed, non-blank name or description.
  QVERIFY(!settings.canSave(QStringLiteral(" deck "), QString()));
  // A blank name blocks saving even when the description has changed.
  QVERIFY(!settings.canSave(QStringLiteral("   "), QStringLiteral("new")));
  QVERIFY(settings.canSave(QStringLiteral("deck"), QStringLiteral(" Ropes ")));

  // 0 is "default", which takes 64 out of both masks. The wait checks the count first, because an
  // empty list has no row 0 to read.
  settings.setPosting(idValue(everyone), 0);
  QVERIFY(waitUntil([&] {
    return settings.roles()->count() > 0 &&
           settings.roles()->get(0).value(QStringLiteral("posting")).toInt() == 0;
  }));
  // Asked of the server again, not of the model: 64 | 128 has become 128 and 64 | 4 has become 4.
  // The override itself stays, since it still holds other bits.
  const QList<UiChannelOverride> stored = get(_alice->core.channelOverrides(channel), 30'000);
  QCOMPARE(stored.size(), 1);
  QCOMPARE(stored[0].allow, qint64(128));
  QCOMPARE(stored[0].deny, qint64(4));
}

void ModerationTest::newBotSecretHeldUntilCleared() {
  BotsModel bots;
  bots.setState(_alice->state.get());
  QVERIFY(waitUntil([&] { return bots.loaded(); }));
  // Connected before anything is added, so no signal can be missed.
  QSignalSpy ready(&bots, &BotsModel::secretReady);
  // A blank name makes nothing.
  bots.addBot(QStringLiteral("   "));
  bots.addBot(QStringLiteral(" Pilot "));
  // Exactly one signal: the blank name gave none, so this one belongs to "Pilot".
  QVERIFY(waitUntil([&] { return ready.count() == 1; }));
  // The same object is read before and after clear(), so the checks see the secret leave it.
  ShownSecret* secret = bots.secret();
  QVERIFY(secret->held());
  QVERIFY(!secret->value().isEmpty());
  QCOMPARE(secret->kind(), QStringLiteral("bot"));
  QVERIFY(secret->title().startsWith(QStringLiteral("Bot @")));
  QVERIFY(secret->title().endsWith(QStringLiteral(" added")));
  // The example names a placeholder, never the secret itself.
  QVERIFY(!secret->example().contains(secret->value()));
  // The list is waited for separately from the secret; its count of 1 also shows that the blank
  // name added no bot.
  QVERIFY(waitUntil([&] { return bots.bots()->count() == 1; }));
  secret->clear();
  QVERIFY(!secret->held());
  QVERIFY(secret->value().isEmpty());
  QVERIFY(secret->title().isEmpty());
}

// Runs after a failed set-up as well, when there may be no user yet, hence the check. The state is
// persisted while its session is still there, and the user goes before the server.
void ModerationTest::cleanupTestCase() {
  if (_alice)
    get(_alice->state->persist(), 30'000);
  _alice.reset();
  _server.reset();
}

// Only a core application is created, so the models run without a display. The .moc included below
// is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ModerationTest)
#include "moderation_test.moc"
