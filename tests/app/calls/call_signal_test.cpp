// The call signal format: the keys of each kind in their order, reading by
// name with the defaults, the device filter, and the ids.
#include "app/calls/call_signal.hpp"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace vel::app;

// Feeds call signals through encode and decode and compares the JSON text character by character
// with literals. Slots ending in _data fill the table for the slot of the same name, which QtTest
// runs once per row. In the encoding table a signal starts in make, is encoded, decoded and
// encoded again; the other slots decode handwritten bodies or check ids. A table stores its cells
// by metatype, so CallSignal is declared as one.
Q_DECLARE_METATYPE(vel::app::CallSignal)

namespace {

// Sets what the expected texts have in common. The other fields keep their defaults, so a row also
// shows which unset fields its kind still writes.
CallSignal make(const QString& t) {
  CallSignal s;
  s.t = t;
  s.call = QStringLiteral("c1");
  s.sid = QStringLiteral("me");
  return s;
}

}  // namespace

class CallSignalTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The order is part of the format and differs by kind: accept has to_sid before call, busy and
  // decline have it after. Comparing parsed objects would not notice a swap.
  void eachKindWritesItsKeysInOrder_data() {
    QTest::addColumn<CallSignal>("signal");
    QTest::addColumn<QString>("json");
    CallSignal ring = make(QStringLiteral("ring"));
    ring.video = true;
    QTest::newRow("ring") << ring << R"({"t":"ring","video":true,"call":"c1","sid":"me"})";
    CallSignal busy = make(QStringLiteral("busy"));
    busy.toSid = QStringLiteral("them");
    QTest::newRow("busy") << busy << R"({"t":"busy","call":"c1","to_sid":"them","sid":"me"})";
    CallSignal accept = make(QStringLiteral("accept"));
    accept.toSid = QStringLiteral("them");
    QTest::newRow("accept") << accept << R"({"t":"accept","to_sid":"them","call":"c1","sid":"me"})";
    CallSignal taken = make(QStringLiteral("taken"));
    taken.by = QStringLiteral("dev2");
    QTest::newRow("taken") << taken << R"({"t":"taken","call":"c1","by":"dev2","sid":"me"})";
    CallSignal decline = make(QStringLiteral("decline"));
    decline.toSid = QStringLiteral("them");
    QTest::newRow("decline") << decline
                             << R"({"t":"decline","call":"c1","to_sid":"them","sid":"me"})";
    // Without a toSid the key is left out, not written as null.
    QTest::newRow("end, every device")
        << make(QStringLiteral("end")) << R"({"t":"end","call":"c1","sid":"me"})";
    CallSignal end = make(QStringLiteral("end"));
    end.toSid = QStringLiteral("them");
    QTest::newRow("end, one device")
        << end << R"({"t":"end","call":"c1","to_sid":"them","sid":"me"})";
    CallSignal offer = make(QStringLiteral("offer"));
    // A real carriage return and line feed go in; the raw literal below expects them as backslash
    // escapes.
    offer.sdp = QStringLiteral("v=0\r\n");
    QTest::newRow("offer") << offer << R"({"t":"offer","sdp":"v=0\r\n","call":"c1","sid":"me"})";
    CallSignal answer = make(QStringLiteral("answer"));
    answer.sdp = QStringLiteral("v=0");
    answer.toSid = QStringLiteral("them");
    QTest::newRow("answer")
        << answer << R"({"t":"answer","sdp":"v=0","call":"c1","to_sid":"them","sid":"me"})";
    CallSignal ice = make(QStringLiteral("ice"));
    ice.c = QStringLiteral("candidate:1");
    ice.m = QStringLiteral("0");
    // Index 0 is a value and must come out as 0, not as null like an unset one.
    ice.i = 0;
    QTest::newRow("ice") << ice
                         << R"({"t":"ice","c":"candidate:1","m":"0","i":0,"call":"c1","sid":"me"})";
    CallSignal iceNull = make(QStringLiteral("ice"));
    iceNull.c = QStringLiteral("candidate:2");
    QTest::newRow("ice without mid and index")
        << iceNull << R"({"t":"ice","c":"candidate:2","m":null,"i":null,"call":"c1","sid":"me"})";
    // video was never set, yet a state signal writes it as false.
    CallSignal state = make(QStringLiteral("state"));
    state.muted = true;
    QTest::newRow("state") << state
                           << R"({"t":"state","muted":true,"video":false,"call":"c1","sid":"me"})";
  }
  void eachKindWritesItsKeysInOrder() {
    QFETCH(CallSignal, signal);
    QFETCH(QString, json);
    QCOMPARE(signal.encode(), json);
    // And it reads back to the same fields.
    const std::optional<CallSignal> back = CallSignal::decode(json);
    QVERIFY(back);
    // Compares through a second encoding, so just the fields that this kind writes are covered.
    QCOMPARE(back->encode(), json);
  }

  void readingTakesKeysByNameWithDefaults() {
    // Not an object: ignored.
    for (const char* body : {"hello", "[1,2]", "", "{", "null", "42"})
      QVERIFY2(!CallSignal::decode(QString::fromLatin1(body)), body);
    // Missing or mistyped keys read as their defaults; other keys are ignored.
    const auto s = CallSignal::decode(
        R"({"sid":"x","t":"state","video":"yes","muted":1,"call":null,"to_sid":"","extra":[1],"i":3.9,"m":5})");
    QVERIFY(s);
    QCOMPARE(s->t, QStringLiteral("state"));
    QCOMPARE(s->call, QString());
    // Neither the string "yes" nor the number 1 is converted to true.
    QVERIFY(!s->video);
    QVERIFY(!s->muted);
    // An empty to_sid reads as none at all, which the device filter takes as meant for everyone.
    QVERIFY(!s->toSid);
    // The fraction is cut off, not rounded: 3.9 gives 3.
    QCOMPARE(s->i, 3);
    QVERIFY(!s->m);
    const auto ice = CallSignal::decode(R"({"t":"ice","c":"candidate:9","m":null,"i":null})");
    QVERIFY(ice && !ice->m && !ice->i);
    QCOMPARE(ice->c, QStringLiteral("candidate:9"));
  }

  void theDeviceFilter_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("forMe");
    QTest::newRow("no to_sid") << R"({"t":"end"})" << true;
    QTest::newRow("empty to_sid") << R"({"t":"end","to_sid":""})" << true;
    QTest::newRow("null to_sid") << R"({"t":"end","to_sid":null})" << true;
    QTest::newRow("mine") << R"({"t":"end","to_sid":"me"})" << true;
    QTest::newRow("another device") << R"({"t":"end","to_sid":"other"})" << false;
  }
  void theDeviceFilter() {
    QFETCH(QString, body);
    QFETCH(bool, forMe);
    // The result of decode is used unchecked, so each body in the table has to be a JSON object.
    QCOMPARE(CallSignal::decode(body)->addressedTo(QStringLiteral("me")), forMe);
  }

  void idsAreFreshHexOfTwelveBytes() {
    // Twelve bytes at two digits each make 24. The end is \z because $ would also accept a newline
    // after the last digit.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{24}\\z"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
      const QString id = randomId();
      QVERIFY2(hex.match(id).hasMatch(), qPrintable(id));
      seen.insert(id);
    }
    // A set drops duplicates, so one repeated id would leave fewer than 200.
    QCOMPARE(seen.size(), 200);
    // A room's id follows from its number alone, so the same room gives the same id each time.
    QCOMPARE(roomCallId(42), QStringLiteral("room:42"));
  }
};

QTEST_GUILESS_MAIN(CallSignalTest)
#include "call_signal_test.moc"
