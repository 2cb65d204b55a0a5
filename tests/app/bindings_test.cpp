// The core bindings against the real core library and an in-process
// development server: loading and its checks, calls and their replies, the
// handle's references and the event stream. The byte format of values is
// checked on its own, against the layouts' documented examples.
//
// The test functions run in order: the first ones need the bindings not yet
// initialised, the rest share one initialised core.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/bindings/api.hpp"
#include "app/bindings/call.hpp"
#include "app/bindings/codec.hpp"
#include "app/bindings/event_stream.hpp"
#include "app/bindings/exceptions.hpp"
#include "app/bindings/library.hpp"
#include "devserver/server.hpp"
#include "tests/app/async_wait.hpp"

using namespace vel::app;

namespace {

constexpr int kWaitMs = 30'000;

using vel::app::test::waitUntil;

template <class T>
bool finished(QFuture<T>& future) {
  return waitUntil([&] { return future.isFinished(); });
}

// The result of a finished future (throws its exception).
template <class T>
T resultOf(QFuture<T> future) {
  if (!finished(future))
    throw std::runtime_error("a core call did not answer in time");
  if constexpr (std::is_void_v<T>)
    future.waitForFinished();
  else
    return future.result();
}

// The exception a future failed with, as the given type; empty when it
// succeeded or failed otherwise.
template <class E, class T>
std::optional<E> failureOf(QFuture<T> future) {
  if (!finished(future))
    return std::nullopt;
  try {
    future.waitForFinished();
    if constexpr (!std::is_void_v<T>)
      (void)future.result();
  } catch (const E& e) {
    return e;
  } catch (...) {
  }
  return std::nullopt;
}

QByteArray bytesOf(std::initializer_list<int> values) {
  QByteArray out;
  for (const int v : values)
    out.append(static_cast<char>(v));
  return out;
}

// Collects the events of one stream, checking each arrives on the UI thread.
struct EventLog {
  QList<UiEvent> events;
  QList<QString> errors;
  bool done = false;
  bool offThread = false;

  void listenTo(const std::shared_ptr<UiEventStream>& stream, QObject* context) {
    stream->listen(
        context,
        [this](const UiEvent& e) {
          offThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
          events << e;
        },
        [this](std::exception_ptr error) {
          try {
            std::rethrow_exception(error);
          } catch (const VelException& e) {
            errors << e.toString();
          }
        },
        [this] { done = true; });
  }

  template <class V>
  const V* waitFor(const std::function<bool(const V&)>& match) {
    const V* found = nullptr;
    waitUntil([&] {
      for (const UiEvent& e : events) {
        if (const V* v = e.as<V>(); v != nullptr && match(*v)) {
          found = v;
          return true;
        }
      }
      return false;
    });
    return found;
  }
};

// Whether the core's pool still holds an id: a sync call with the id panics
// for an id it does not hold. The call's reference is added as a handle's
// would be (the core ignores it for an id it does not hold).
bool poolHolds(std::uint64_t id) {
  try {
    VelLib::api().callSync<wire::I64>(113, [&](ArgWriter& w) {
      VelLib::api().core().incrementFunction()(static_cast<std::uintptr_t>(id));
      w.writeU64(id);
    });
    return true;
  } catch (const CallPanicException& e) {
    if (e.message().contains(QStringLiteral("unknown object handle")))
      return false;
    throw;
  }
}

}  // namespace

class BindingsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void beforeInitEveryOperationFailsWithoutTouchingTheCore();
  void aCoreOfAnotherBridgeDefinitionIsRefused();
  void libraryChoiceFollowsTheProgramAndTheOverride();
  void initLoadsTheCoreBesideTheProgramAndRunsInitApp();
  void valuesReadAsTheLayoutsSay_data();
  void valuesReadAsTheLayoutsSay();
  void recordsAndEventsAreValues();
  void argumentsAreWrittenInWireOrder();
  void errorRepliesAreReadWhereTheCallHasAnErrorDecoder();
  void aSessionSendsAndReceivesThroughTheBindings();
  void errorsAndPanicsArriveAsTheirExceptions();
  void repliesThatCannotBeReadFailTheirCall();
  void theHandlesReferencesGoBackToZero();
  void theEventStreamBuffersUntilItsOneListenerListens();

 private:
  std::unique_ptr<vel::devserver::TestServer> server_;
  QString url_;
};

// ------------------------------------------------------- before init

void BindingsTest::beforeInitEveryOperationFailsWithoutTouchingTheCore() {
  QVERIFY(!VelLib::instance().isInitialized());
  QVERIFY_THROWS_EXCEPTION(StateError, permissionList());
  QVERIFY_THROWS_EXCEPTION(StateError, MessengerApp::register_(QStringLiteral("ws://x"), {}));
  try {
    (void)hashPin(QStringLiteral("1234"), QStringLiteral("salt"));
    QFAIL("hashPin before init did not throw");
  } catch (const StateError& e) {
    QCOMPARE(e.message(), notInitialisedText());
  }
}

void BindingsTest::aCoreOfAnotherBridgeDefinitionIsRefused() {
  LibraryChoice fake;
  fake.path = QStringLiteral(VEL_FAKE_CORE);
  fake.byFullPath = true;
  auto init = VelLib::initFrom(fake);
  const auto refused = failureOf<StateError>(init);
  QVERIFY(refused.has_value());
  QCOMPARE(refused->message(),
           QStringLiteral("the UI's bridge content hash -665982243 differs from the core's 42: the "
                          "code of the two sides is out of sync; rebuild them together"));
  // Nothing was kept: the bindings can still be initialised.
  QVERIFY(!VelLib::instance().isInitialized());
}

void BindingsTest::libraryChoiceFollowsTheProgramAndTheOverride() {
  QTemporaryDir root;
  QVERIFY(root.isValid());
  const QString program = root.filePath(QStringLiteral("bin"));
  const QString lib = root.filePath(QStringLiteral("lib"));
  const QString other = root.filePath(QStringLiteral("other"));
  for (const QString& dir : {program, lib, other})
    QVERIFY(QDir().mkpath(dir));
  auto place = [](const QString& dir) {
    QFile file(dir + QLatin1Char('/') + QLatin1String(kCoreLibraryName));
    QVERIFY(file.open(QIODevice::WriteOnly));
  };

  // Nothing anywhere: the bare name, with the paths that were tried.
  LibraryChoice choice = chooseCoreLibrary(program, std::nullopt);
  QVERIFY(!choice.byFullPath);
  QCOMPARE(choice.path, QLatin1String(kCoreLibraryName));
  QCOMPARE(choice.tried, QStringList({lib + "/libvelcore.so", program + "/libvelcore.so"}));

  place(program);
  QCOMPARE(chooseCoreLibrary(program, std::nullopt).path, program + "/libvelcore.so");
  place(lib);
  QCOMPARE(chooseCoreLibrary(program, std::nullopt).path, lib + "/libvelcore.so");
  // The override wins over the copies beside the program, and only it is
  // looked at.
  place(other);
  QCOMPARE(chooseCoreLibrary(program, other).path, other + "/libvelcore.so");
  choice = chooseCoreLibrary(program, root.filePath(QStringLiteral("missing")));
  QVERIFY(!choice.byFullPath);
  QCOMPARE(choice.tried.size(), 1);

  // A release build never reads the environment; a development build does.
  qputenv(kCoreLibraryDirVariable, other.toLocal8Bit());
  const bool honoured = coreLibraryOverride() == std::optional<QString>(other);
  qunsetenv(kCoreLibraryDirVariable);
  QCOMPARE(honoured, VEL_TEST_DEVELOPMENT_BUILD);
  QVERIFY(!coreLibraryOverride().has_value());
}

void BindingsTest::initLoadsTheCoreBesideTheProgramAndRunsInitApp() {
  resultOf(VelLib::init());
  QVERIFY(VelLib::instance().isInitialized());
  QVERIFY2(VelLib::instance().libraryDescription().startsWith(
               QStringLiteral("opened by its full path ")),
           qPrintable(VelLib::instance().libraryDescription()));
  QVERIFY(VelLib::instance().libraryDescription().endsWith(QStringLiteral("/lib/libvelcore.so")));

  // Once only.
  const auto twice = failureOf<StateError>(VelLib::init());
  QVERIFY(twice.has_value());
  QCOMPARE(twice->message(), initialisedTwiceText());

  // The functions that need no session work now.
  const QList<UiPermission> permissions = permissionList();
  QVERIFY(!permissions.isEmpty());
  QCOMPARE(permissions.front().bit, 1);
  const QString hash = resultOf(hashPin(QStringLiteral("1234"), QStringLiteral("salt")));
  QVERIFY(!hash.isEmpty());
}

// ---------------------------------------------------------- values

void BindingsTest::valuesReadAsTheLayoutsSay_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("expected");  // the text form, or the error's

  // UiRole: the colour is unsigned, the position signed.
  QTest::newRow("role colour and position")
      << bytesOf({7, 0,    0, 0, 0, 0, 0, 0, 1, 0, 0,    0,    'x',  0,    0,
                  0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1})
      << "UiRole(id: 7, name: x, color: 4278190080, permissions: 0, position: -1, isDefault: true)";
  // UiMessage whose text could not be decrypted.
  QTest::newRow("message without text")
      << bytesOf({1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3,
                  0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0})
      << "UiMessage(id: 1, channel: 2, from: 3, text: null, sentAtMs: 9)";
  QTest::newRow("status index 4") << bytesOf({4, 0, 0, 0}) << "RangeError";
  QTest::newRow("status index -1") << bytesOf({0xFF, 0xFF, 0xFF, 0xFF}) << "RangeError";
  QTest::newRow("malformed UTF-8") << bytesOf({2, 0, 0, 0, 0xC3, 0x28}) << "FormatError";
  QTest::newRow("a text cut short") << bytesOf({5, 0, 0, 0, 'a'}) << "RangeError";
  // Events.
  QTest::newRow("typing without a channel") << bytesOf({9, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0})
                                            << "UiEvent.typing(user: 9, channel: null)";
  QTest::newRow("message deleted")
      << bytesOf({7, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 77, 0, 0, 0, 0, 0, 0, 0})
      << "UiEvent.messageDeleted(channel: 5, id: 77)";
  QTest::newRow("activity absent") << bytesOf({12, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0})
                                   << "UiEvent.activity(user: 4, activity: null)";
  QTest::newRow("friends changed") << bytesOf({6, 0, 0, 0}) << "UiEvent.friendsChanged()";
  QTest::newRow("presence out of range")
      << bytesOf({3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0}) << "RangeError";
  QTest::newRow("upload progress") << bytesOf({15, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 3, 0,
                                               0,  0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0})
                                   << "UiEvent.uploadProgress(upload: 7, sent: 3, total: 9)";
  QTest::newRow("tag 16") << bytesOf({16, 0, 0, 0}) << "UnimplementedError";
  // The last field is the cost of the caller's level.
  QTest::newRow("leaderboard without entries or rank")
      << bytesOf({0, 0, 0, 0, 0, 250, 0, 0, 0,   0, 0, 0, 0, 2, 0, 0, 0,
                  0, 0, 0, 0, 0, 0,   0, 0, 175, 0, 0, 0, 0, 0, 0, 0})
      << "UiLeaderboard(entries: [], myRank: null, myXp: 250, level: 2, levelXp: 0, "
         "levelCost: 175)";
}

void BindingsTest::valuesReadAsTheLayoutsSay() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, expected);
  const QString tag = QString::fromLatin1(QTest::currentDataTag());
  QString got;
  try {
    ReplyReader reader(bytes);
    if (tag.startsWith(QStringLiteral("role")))
      got = toString(readValue<UiRole>(reader));
    else if (tag.startsWith(QStringLiteral("message without")))
      got = toString(readValue<UiMessage>(reader));
    else if (tag.startsWith(QStringLiteral("leaderboard")))
      got = toString(readValue<UiLeaderboard>(reader));
    else if (tag.startsWith(QStringLiteral("status")))
      got = toString(readValue<UiStatus>(reader));
    else if (tag.startsWith(QStringLiteral("malformed")) ||
             tag.startsWith(QStringLiteral("a text")))
      got = readValue<wire::Str>(reader);
    else
      got = readEvent(reader).toString();
  } catch (const RangeError&) {
    got = QStringLiteral("RangeError");
  } catch (const FormatError&) {
    got = QStringLiteral("FormatError");
  } catch (const UnimplementedError& e) {
    QVERIFY(e.message().isEmpty());
    got = QStringLiteral("UnimplementedError");
  }
  QCOMPARE(got, expected);
}

void BindingsTest::recordsAndEventsAreValues() {
  QCOMPARE(toString(UiPresence::doNotDisturb), QStringLiteral("UiPresence.doNotDisturb"));
  QCOMPARE(toString(UiAudience::serverMembers), QStringLiteral("UiAudience.serverMembers"));

  UiMember a;
  a.user = 3;
  a.roles = {1, 2};
  a.profile.username = QStringLiteral("bob");
  UiMember b = a;
  QVERIFY(a == b);  // lists compare by their elements
  QCOMPARE(qHash(a), qHash(b));
  b.roles.push_back(4);
  QVERIFY(a != b);
  QSet<UiMember> set{a, b, a};
  QCOMPARE(set.size(), 2);

  QVERIFY(UiEvent::friendsChanged() == UiEvent::friendsChanged());
  QVERIFY(UiEvent::messageDeleted(5, 77) == UiEvent::messageDeleted(5, 77));
  QVERIFY(UiEvent::messageDeleted(5, 77) != UiEvent::messageDeleted(5, 78));
  QVERIFY(UiEvent::friendsChanged() != UiEvent::disconnected());
  QCOMPARE(qHash(UiEvent::messageDeleted(5, 77)), qHash(UiEvent::messageDeleted(5, 77)));
  QCOMPARE(UiEvent::typing(9, std::nullopt).tag(), 9);

  QCOMPARE(TrevinException(QString()).toString(), QStringLiteral("TrevinException()"));
  QCOMPARE(CallPanicException(QStringLiteral("boom")).toString(),
           QStringLiteral("CallPanicException(boom)"));
}

void BindingsTest::argumentsAreWrittenInWireOrder() {
  // Against the stand-in core, which records what its dispatcher was given.
  LibraryChoice fake;
  fake.path = QStringLiteral(VEL_FAKE_CORE);
  fake.byFullPath = true;
  auto core = std::make_shared<CoreExports>(CoreLibrary::open(fake));
  struct FakeCall {
    std::int32_t function;
    std::int64_t port;
    const std::uint8_t* args;
    std::int32_t capacity;
    std::int32_t length;
    std::int32_t references;
  };
  const auto lastCall = core->library().function<FakeCall (*)()>("fake_last_call");
  auto argsOf = [&] {
    const FakeCall call = lastCall();
    return QByteArray(reinterpret_cast<const char*>(call.args), call.length);
  };
  VelLibApiImpl api(core, VelLib::api().hub());

  // A handle of the stand-in (its give-back goes to the real core, which
  // does not hold the id and only warns).
  const MessengerAppImpl app = MessengerAppImpl::fromCore(0x0102030405060708, 144);

  struct Case {
    const char* name;
    std::function<void()> call;
    std::int32_t function;
    QByteArray args;
  };
  const QByteArray handle = bytesOf({8, 7, 6, 5, 4, 3, 2, 1});
  const QList<Case> cases = {
      {"history: before absent, limit 50",
       [&] { (void)api.zunftApiMessengerMessengerAppHistory(app, 3, std::nullopt, 50); }, 52,
       handle + bytesOf({3, 0, 0, 0, 0, 0, 0, 0, 0, 50, 0, 0, 0})},
      {"createChannel: kind as an index between the flags",
       [&] {
         (void)api.zunftApiMessengerMessengerAppCreateChannel(
             app, 2, QStringLiteral("g"), true, UiChannelKind::divider, false, true, false);
       },
       25, handle + bytesOf({2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'g', 1, 1, 0, 0, 0, 0, 1, 0})},
      {"sendCallSignal: room present",
       [&] {
         (void)api.zunftApiMessengerMessengerAppSendCallSignal(app, 1, 9, QStringLiteral(""));
       },
       86, handle + bytesOf({1, 0, 0, 0, 0, 0, 0, 0, 1, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"restore: no handle, texts and bytes",
       [&] {
         (void)api.zunftApiMessengerMessengerAppRestore(QStringLiteral("u"), bytesOf({0xAB}),
                                                        QByteArray());
       },
       82, bytesOf({1, 0, 0, 0, 'u', 1, 0, 0, 0, 0xAB, 0, 0, 0, 0})},
      {"detectActivity: a list of records and a list of texts",
       [&] {
         (void)api.zunftApiActivityDetectActivity(
             {UiCustomGame{QStringLiteral("a"), QStringLiteral("b")}}, {QStringLiteral("c")});
       },
       120, bytesOf({1, 0, 0, 0, 1, 0, 0, 0, 'a', 1, 0, 0, 0, 'b', 1, 0, 0, 0, 1, 0, 0, 0, 'c'})},
      {"uploadFileTracked: the upload's id before the bytes",
       [&] { (void)api.zunftApiMessengerMessengerAppUploadFileTracked(app, 7, bytesOf({0xAB})); },
       111, handle + bytesOf({7, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xAB})},
      {"a lone surrogate is written as U+FFFD",
       [&] { (void)api.zunftApiMessengerMessengerAppSendDm(app, 1, QString(QChar(0xD800))); }, 88,
       handle + bytesOf({1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0xEF, 0xBF, 0xBD})},
  };
  for (const Case& c : cases) {
    const std::int32_t referencesBefore = lastCall().references;
    c.call();
    QVERIFY2(lastCall().function == c.function, c.name);
    QCOMPARE(argsOf().toHex(' '), c.args.toHex(' '));
    // The handle's reference is added once per call that writes it.
    QCOMPARE(lastCall().references - referencesBefore, c.args.startsWith(handle) ? 1 : 0);
  }

  // The buffer starts at 8 bytes and doubles (or takes what is needed) when
  // a write would reach its end.
  (void)api.zunftApiMessengerMessengerAppFindUser(app, QString(20, QLatin1Char('h')));
  QCOMPARE(lastCall().length, 8 + 4 + 20);
  QCOMPARE(lastCall().capacity, 32);
  (void)api.zunftApiMessengerMessengerAppDeleteServer(app, 1);
  QCOMPARE(lastCall().length, 16);
  QCOMPARE(lastCall().capacity, 16 * 2);
}

void BindingsTest::errorRepliesAreReadWhereTheCallHasAnErrorDecoder() {
  // Against the stand-in core: each call's reply port gets an error reply.
  LibraryChoice fake;
  fake.path = QStringLiteral(VEL_FAKE_CORE);
  fake.byFullPath = true;
  auto core = std::make_shared<CoreExports>(CoreLibrary::open(fake));
  struct FakeCall {
    std::int32_t function;
    std::int64_t port;
    const std::uint8_t* args;
    std::int32_t capacity;
    std::int32_t length;
    std::int32_t references;
  };
  const auto lastCall = core->library().function<FakeCall (*)()>("fake_last_call");
  VelLibApiImpl api(core, VelLib::api().hub());
  const MessengerAppImpl app = MessengerAppImpl::fromCore(0x0102030405060708, 144);

  struct Case {
    const char* name;
    std::function<QFuture<void>()> call;
    QString failure;
  };
  const QString noDecoder = QStringLiteral(
      "an error reply came for a call that has no error decoder: [1, 1, 0, 0, 0, 120]");
  const QList<Case> cases = {
      // Never answers an error, but is fallible in the core: it decodes one.
      {"clearDm", [&] { return api.zunftApiMessengerMessengerAppClearDm(app, 5); },
       "TrevinException(x)"},
      {"addFriend", [&] { return api.zunftApiMessengerMessengerAppAddFriend(app, 5); },
       "TrevinException(x)"},
      {"adminCheck",
       [&] { return QFuture<void>(api.zunftApiMessengerMessengerAppAdminCheck(app)); }, noDecoder},
      {"detectActivity", [&] { return QFuture<void>(api.zunftApiActivityDetectActivity({}, {})); },
       noDecoder},
      {"hashPin",
       [&] {
         return QFuture<void>(
             api.zunftApiMessengerHashPin(QStringLiteral("1"), QStringLiteral("2")));
       },
       noDecoder},
  };
  for (const Case& c : cases) {
    QFuture<void> future = c.call();
    const QByteArray reply = bytesOf({1, 1, 0, 0, 0, 'x'});
    VelMessage message{VEL_MESSAGE_BYTES, reply.size(),
                       reinterpret_cast<std::uint8_t*>(const_cast<char*>(reply.data())), nullptr,
                       nullptr};
    QVERIFY2(PortHub::post(lastCall().port, &message), c.name);
    QVERIFY2(finished(future), c.name);
    QString got;
    try {
      future.waitForFinished();
    } catch (const VelException& e) {
      got = e.toString();
    }
    QVERIFY2(got == c.failure, qPrintable(QStringLiteral("%1: %2").arg(c.name, got)));
  }
}

// --------------------------------------------------------- sessions

void BindingsTest::aSessionSendsAndReceivesThroughTheBindings() {
  server_ = std::make_unique<vel::devserver::TestServer>();
  url_ = QString::fromStdString(server_->ws_url());

  const MessengerAppImpl alice = resultOf(MessengerApp::register_(url_, QStringLiteral("alice")));
  const MessengerAppImpl bob = resultOf(MessengerApp::register_(url_, QStringLiteral("bob")));
  QVERIFY(alice.id() != bob.id());
  QCOMPARE(alice.sizeHint(), 144);
  QCOMPARE(alice.handle(), QStringLiteral("alice"));
  QVERIFY(bob.isConnected());
  const qint64 aliceId = alice.userId();
  const qint64 bobId = bob.userId();
  QVERIFY(aliceId != bobId);

  // Both run their event pumps, as the app does from its start: alice's
  // answers the key requests of members who join her channels.
  QObject context;
  EventLog aliceEvents;
  aliceEvents.listenTo(alice.events(), &context);
  EventLog bobEvents;
  bobEvents.listenTo(bob.events(), &context);

  // A channel both are in.
  const qint64 server = resultOf(alice.createServer(QStringLiteral("Guild")));
  const qint64 channel = resultOf(alice.createChannel(server, QStringLiteral("general"), true,
                                                      UiChannelKind::text, true, false, false));
  const QString code = resultOf(alice.createInvite(server, false));
  QCOMPARE(resultOf(bob.joinInvite(code)), server);
  // Alice's pump wraps the channel's key for bob when the server asks; a
  // message sent before that reaches bob unreadable, so wait for it.
  QVERIFY(waitUntil([&] {
    for (const vel::devserver::ReceivedFrame& f : server_->frames()) {
      const auto* upload = std::get_if<vel::wire::client_msg::UploadChannelKeys>(&f.msg());
      if (f.user != aliceId || upload == nullptr || upload->channel != channel)
        continue;
      for (const vel::wire::WrappedKey& key : upload->keys)
        if (key.recipient == bobId)
          return true;
    }
    return false;
  }));

  resultOf(alice.sendChannel(channel, QStringLiteral("hello channel")));
  const auto* posted = bobEvents.waitFor<UiEvent_ChannelMessage>(
      [&](const UiEvent_ChannelMessage& e) { return e.message.channel == channel; });
  QVERIFY(posted != nullptr);
  QCOMPARE(posted->message.from, aliceId);
  QVERIFY2(posted->message.text == std::optional<QString>(QStringLiteral("hello channel")),
           qPrintable([&] {
             QStringList all;
             for (const UiEvent& e : bobEvents.events)
               all << e.toString();
             return all.join(QStringLiteral("\n"));
           }()));

  resultOf(alice.sendDm(bobId, QStringLiteral("hello bob")));
  const auto* dm =
      bobEvents.waitFor<UiEvent_Dm>([&](const UiEvent_Dm& e) { return e.peer == aliceId; });
  QVERIFY(dm != nullptr);
  QCOMPARE(dm->text, QStringLiteral("hello bob"));
  QVERIFY(!dm->mine);
  QVERIFY(!bobEvents.offThread);
  QVERIFY(bobEvents.errors.isEmpty());

  // The sync query reads the same message from bob's cache.
  const QList<UiDm> history = bob.dmHistory(aliceId);
  QVERIFY(!history.isEmpty());
  QCOMPARE(history.back().text, QStringLiteral("hello bob"));
}

void BindingsTest::errorsAndPanicsArriveAsTheirExceptions() {
  const MessengerAppImpl carol = resultOf(MessengerApp::register_(url_, QStringLiteral("carol")));

  // The core's error text, unchanged.
  const auto error = failureOf<TrevinException>(carol.save(QByteArray(31, 'k')));
  QVERIFY(error.has_value());
  QVERIFY2(error->message().startsWith(QStringLiteral("storage key must be 32 bytes")),
           qPrintable(error->message()));

  // A call the core cannot decode (a function's argument missing) panics.
  auto malformed = VelLib::api().callNormal<wire::Unit>(
      3, true, [&](ArgWriter& w) { w.write<wire::App>(carol); });
  const auto panic = failureOf<CallPanicException>(malformed);
  QVERIFY(panic.has_value());
  QVERIFY(!panic->message().isEmpty());

  // A sync call panics by throwing.
  QVERIFY_THROWS_EXCEPTION(CallPanicException,
                           VelLib::api().callSync<wire::I64>(113, [](ArgWriter&) {}));

  // Other calls in flight are not disturbed.
  QCOMPARE(resultOf(carol.findUser(QStringLiteral("alice"))) > 0, true);
}

void BindingsTest::repliesThatCannotBeReadFailTheirCall() {
  // Replies of every action, posted straight to the reply port of a call.
  struct Case {
    QByteArray reply;
    QString failure;
  };
  const QList<Case> cases = {
      {bytesOf({4}), "Unsupported message (action=4)"},
      {bytesOf({2}), "StreamClosedException"},
      {bytesOf({1, 0, 0, 0, 0}), "TrevinException()"},
      {bytesOf({3, 1, 0, 0, 0, 'p'}), "CallPanicException(p)"},
      {bytesOf({0, 1, 0}), "RangeError"},
  };
  for (const Case& c : cases) {
    std::int64_t port = 0;
    // A call whose dispatch goes nowhere: the stand-in's reply port is used.
    auto promise = std::make_shared<QPromise<qint64>>();
    promise->start();
    QFuture<qint64> future = promise->future();
    port = VelLib::api().hub().open(PortHub::Kind::Once, [promise](const QByteArray& reply) {
      try {
        promise->addResult(call_detail::decodeReply<wire::I64>(reply, true));
      } catch (...) {
        promise->setException(std::current_exception());
      }
      promise->finish();
    });
    VelMessage message{VEL_MESSAGE_BYTES, c.reply.size(),
                       reinterpret_cast<std::uint8_t*>(const_cast<char*>(c.reply.data())), nullptr,
                       nullptr};
    QVERIFY(PortHub::post(port, &message));
    QVERIFY(finished(future));
    QString got;
    try {
      (void)future.result();
    } catch (const RangeError&) {
      got = QStringLiteral("RangeError");
    } catch (const VelException& e) {
      got = e.toString();
    }
    QCOMPARE(got, c.failure);
    QVERIFY(!VelLib::api().hub().isOpen(port));
  }
}

void BindingsTest::theHandlesReferencesGoBackToZero() {
  std::uint64_t id = 0;
  {
    const MessengerAppImpl dave = resultOf(MessengerApp::register_(url_, QStringLiteral("dave")));
    id = dave.id();
    // Two calls in flight at once each add a reference, and give it back.
    auto first = dave.keysCurrent();
    auto second = dave.friends();
    QVERIFY(resultOf(first));
    (void)resultOf(second);
    // A failing call gives its reference back too.
    QVERIFY(failureOf<TrevinException>(dave.save(QByteArray())).has_value());
    QVERIFY(poolHolds(id));
    // A copy shares the one reference.
    const MessengerAppImpl copy = dave;
    QCOMPARE(copy.id(), id);
  }
  // The last copy gave back the handle object's own reference: the count
  // was exactly one.
  QVERIFY(!poolHolds(id));
}

void BindingsTest::theEventStreamBuffersUntilItsOneListenerListens() {
  const MessengerAppImpl erin = resultOf(MessengerApp::register_(url_, QStringLiteral("erin")));
  const MessengerAppImpl frank = resultOf(MessengerApp::register_(url_, QStringLiteral("frank")));
  const qint64 frankId = frank.userId();
  const qint64 erinId = erin.userId();

  std::shared_ptr<UiEventStream> stream = frank.events();
  // Three messages arrive before anyone listens.
  for (int i = 0; i < 3; ++i)
    resultOf(erin.sendDm(frankId, QStringLiteral("m%1").arg(i)));
  QVERIFY(waitUntil([&] { return frank.dmHistory(erinId).size() == 3; }));

  QObject context;
  EventLog log;
  log.listenTo(stream, &context);
  QVERIFY_THROWS_EXCEPTION(StateError, stream->listen(&context, [](const UiEvent&) {}));
  QVERIFY(waitUntil([&] {
    int dms = 0;
    for (const UiEvent& e : log.events)
      dms += e.as<UiEvent_Dm>() != nullptr ? 1 : 0;
    return dms == 3;
  }));
  QStringList texts;
  for (const UiEvent& e : log.events) {
    if (const auto* dm = e.as<UiEvent_Dm>())
      texts << dm->text;
  }
  QCOMPARE(texts, QStringList({"m0", "m1", "m2"}));

  // A second events call gives an independent stream; the first is closed
  // by the core when it is replaced.
  EventLog second;
  second.listenTo(frank.events(), &context);
  QVERIFY(waitUntil([&] { return log.done; }));
  QVERIFY(log.errors.isEmpty());
  resultOf(erin.sendDm(frankId, QStringLiteral("after")));
  QVERIFY(second.waitFor<UiEvent_Dm>(
              [](const UiEvent_Dm& e) { return e.text == QStringLiteral("after"); }) != nullptr);
}

QTEST_GUILESS_MAIN(BindingsTest)
#include "bindings_test.moc"
