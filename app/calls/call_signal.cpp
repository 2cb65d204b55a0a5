/*
 * Turns call signals into JSON text and back, and makes and checks the ids they carry. Encoding
 * picks the keys by kind, while decoding reads every field whatever the kind and falls back to
 * defaults. Decoding does not judge the ids: wellFormed does that, and addressedTo tells whether a
 * device is meant, so a receiver has to ask both after decode.
 */
#include "app/calls/call_signal.hpp"

#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace vel::app {

namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString& text) {
  return text.toStdString();
}

QString textOf(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    return {};
  return QString::fromStdString(it->get<std::string>());
}

// Only a JSON true counts; 1 or "true" reads as false.
bool trueAt(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

QString randomId() {
  std::array<quint32, 3> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  QString out;
  out.reserve(24);
  for (const quint32 word : words) {
    // Bytes go out lowest first, so 0x01020304 becomes "04030201". Padding to two digits keeps the
    // length at the 24 that hexId demands.
    for (int shift = 0; shift < 32; shift += 8)
      out += QStringLiteral("%1").arg((word >> shift) & 0xFF, 2, 16, QLatin1Char('0'));
  }
  return out;
}

QString roomCallId(qint64 channel) {
  return QStringLiteral("room:") + QString::number(channel);
}

QString CallSignal::encode() const {
  Json out = Json::object();
  out["t"] = utf8(t);
  // Writes the shared last keys. With true, "to_sid" comes first and is written even when unset,
  // as an empty text; with false it follows "call" and is left out when unset.
  const auto withTail = [&](bool toSidBeforeCall) {
    if (toSidBeforeCall) {
      out["to_sid"] = utf8(toSid.value_or(QString()));
      out["call"] = utf8(call);
    } else {
      out["call"] = utf8(call);
      if (toSid)
        out["to_sid"] = utf8(*toSid);
    }
    out["sid"] = utf8(sid);
  };
  namespace k = signal_kind;
  if (t == k::ring) {
    out["video"] = video;
    withTail(false);
  } else if (t == k::accept) {
    withTail(true);
  } else if (t == k::taken) {
    out["call"] = utf8(call);
    out["by"] = utf8(by);
    out["sid"] = utf8(sid);
  } else if (t == k::offer || t == k::answer) {
    out["sdp"] = utf8(sdp);
    withTail(false);
  } else if (t == k::ice) {
    out["c"] = utf8(c);
    // Unset values are written as null, which decode reads back as unset.
    out["m"] = m ? Json(utf8(*m)) : Json(nullptr);
    out["i"] = i ? Json(*i) : Json(nullptr);
    withTail(false);
  } else if (t == k::state) {
    out["muted"] = muted;
    out["video"] = video;
    withTail(false);
  } else {
    // busy, decline (always with to_sid), end and anything else.
    withTail(false);
  }
  return QString::fromStdString(out.dump());
}

std::optional<CallSignal> CallSignal::decode(const QString& body) {
  // The last argument turns off exceptions, so broken text gives a discarded value to test for.
  const Json json = Json::parse(utf8(body), nullptr, false);
  if (json.is_discarded() || !json.is_object())
    return std::nullopt;
  CallSignal s;
  s.t = textOf(json, "t");
  s.call = textOf(json, "call");
  s.sid = textOf(json, "sid");
  if (QString to = textOf(json, "to_sid"); !to.isEmpty())
    s.toSid = std::move(to);
  s.video = trueAt(json, "video");
  s.muted = trueAt(json, "muted");
  s.by = textOf(json, "by");
  s.sdp = textOf(json, "sdp");
  s.c = textOf(json, "c");
  if (const auto it = json.find("m"); it != json.end() && it->is_string())
    s.m = QString::fromStdString(it->get<std::string>());
  if (const auto it = json.find("i"); it != json.end() && it->is_number()) {
    // Checked as a double first, because casting one outside the range of int is undefined. 1.9
    // becomes 1, while 3000000000 leaves the index unset.
    const double value = it->get<double>();
    if (std::isfinite(value) && value >= std::numeric_limits<int>::min() &&
        value <= std::numeric_limits<int>::max())
      s.i = static_cast<int>(value);
  }
  return s;
}

bool CallSignal::addressedTo(const QString& sid) const {
  return !toSid || toSid->isEmpty() || *toSid == sid;
}

namespace {

// Upper-case digits pass too, although randomId writes lower case.
bool hexId(const QString& text) {
  constexpr qsizetype kDigits = 24;
  return text.size() == kDigits && std::all_of(text.begin(), text.end(), [](QChar c) {
           return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
         });
}

bool roomId(const QString& text) {
  // "room:" and a channel id (at most 19 digits: a 64-bit number).
  constexpr qsizetype kPrefix = 5;
  // The prefix alone is refused. As only digits may follow, "room:-5" fails as well.
  if (!text.startsWith(QLatin1String("room:")) || text.size() <= kPrefix ||
      text.size() > kPrefix + 19)
    return false;
  return std::all_of(text.begin() + kPrefix, text.end(),
                     [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

bool CallSignal::wellFormed() const {
  return hexId(sid) && (hexId(call) || roomId(call));
}

}  // namespace vel::app
