/*
 * Draws named icons as vector shapes from a table of SVG path strings laid out on a 24 by 24 grid.
 * The table is built once, on first use: parsePath turns each string into a QPainterPath, passing
 * arcs on to arcTo, while the cog's teeth are computed from angles. Painting hands the item's
 * name, colour and bounds to draw, which looks up the parts and scales them to the box. The
 * setters store a value, signal it and ask for a repaint, so an unknown name is accepted and
 * simply paints nothing.
 */
#include "app/ui/components/icon_glyph.hpp"

#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <cmath>
#include <numbers>
#include <utility>

namespace vel::app {

namespace {

// An icon as SVG path data: "F" before a path fills it, every other path is
// stroked.
struct Drawing {
  const char* name;
  std::vector<const char*> paths;
};

// Two half circles are needed because an SVG arc whose ends coincide has no extent. circle(12, 12,
// 3) gives "M9 12a3 3 0 1 0 6 0a3 3 0 1 0 -6 0": from the left edge to the right edge and back.
QString circle(double cx, double cy, double r) {
  return QStringLiteral("M%1 %2a%3 %3 0 1 0 %4 0a%3 %3 0 1 0 %5 0")
      .arg(cx - r)
      .arg(cy)
      .arg(r)
      .arg(2 * r)
      .arg(-2 * r);
}

// The cog: eight teeth around a ring, with the hub.
QPainterPath cogPath() {
  QPainterPath path;
  constexpr int kTeeth = 8;
  constexpr double kOuter = 10.0;
  constexpr double kInner = 7.6;
  constexpr double kHalfTop = 0.2;    // radians either side of a tooth's centre, at the top
  constexpr double kHalfBase = 0.32;  // and at its base
  // Screen y grows downwards, so a growing angle moves clockwise around the centre (12, 12).
  const auto at = [](double r, double a) {
    return QPointF(12 + r * std::cos(a), 12 + r * std::sin(a));
  };
  for (int i = 0; i < kTeeth; ++i) {
    // With eight teeth the centres lie 45 degrees (0.785 radians) apart. A base takes 0.64 of
    // that, which leaves a gap of about 0.145; a kHalfBase above half the pitch would make
    // neighbouring teeth overlap.
    const double a = i * 2 * std::numbers::pi / kTeeth;
    const QPointF base1 = at(kInner, a - kHalfBase);
    // Only the first tooth may move the pen. A move for a later tooth would begin a new subpath
    // and break the outline apart.
    if (i == 0)
      path.moveTo(base1);
    else
      path.lineTo(base1);
    path.lineTo(at(kOuter, a - kHalfTop));
    path.lineTo(at(kOuter, a + kHalfTop));
    path.lineTo(at(kInner, a + kHalfBase));
    // This is the angle where the next tooth's base begins. For the last tooth it is a full turn
    // past the first base point, so the final arc ends where the outline started.
    const double next = (i + 1) * 2 * std::numbers::pi / kTeeth - kHalfBase;
    // The ring between two teeth, as an arc of the base circle.
    const double from = a + kHalfBase;
    // QPainterPath measures angles in degrees and counter-clockwise, hence the conversion and both
    // minus signs. Without them the arc would start at the mirrored angle and a stray line would
    // lead to it.
    path.arcTo(QRectF(12 - kInner, 12 - kInner, 2 * kInner, 2 * kInner),
               -from * 180 / std::numbers::pi, -(next - from) * 180 / std::numbers::pi);
  }
  path.closeSubpath();
  // The hub is a subpath of its own, so no line joins it to the teeth.
  path.addPath(IconGlyph::parsePath(circle(12, 12, 3)));
  return path;
}

// The table is a function-local static: the language runs its initialiser once, even if several
// threads arrive together, and nothing changes it later. References into it therefore stay valid
// until the program ends.
const QHash<QString, std::vector<IconGlyph::Part>>& library() {
  static const QHash<QString, std::vector<IconGlyph::Part>> kLibrary = [] {
    // clang-format off
    const std::vector<std::pair<const char*, std::vector<QString>>> drawings = {
      {"home", {"M3 10.5 12 3l9 7.5", "M5 9v11h5v-6h4v6h5V9"}},
      {"home-filled", {"FM12 2.2 1.8 11H5v10h5.2v-6h3.6v6H19V11h3.2z"}},
      {"chat", {"M21 12a9 9 0 0 1-13.2 8L3 21l1.1-4.6A9 9 0 1 1 21 12z"}},
      {"sparkle", {"FM12 2.5C12.9 8.6 15.4 11.1 21.5 12C15.4 12.9 12.9 15.4 12 21.5C11.1 15.4 8.6 12.9 2.5 12C8.6 11.1 11.1 8.6 12 2.5z"}},
      {"people", {circle(9, 7.5, 3.5), "M2.5 20c0-3.8 2.9-6.5 6.5-6.5s6.5 2.7 6.5 6.5",
                  "M15.5 4.3a3.5 3.5 0 0 1 0 6.4", "M18 13.9c2.2.8 3.5 2.9 3.5 6.1"}},
      {"person", {circle(12, 8, 4), "M4 21c0-4.4 3.6-7.5 8-7.5s8 3.1 8 7.5"}},
      {"person-add", {circle(9, 8, 4), "M2 21c0-4.4 3.1-7.5 7-7.5s7 3.1 7 7.5", "M19 7.5v6M16 10.5h6"}},
      {"hash", {"M4.5 9h16M3.5 15h16M10 3.5 8 20.5M16 3.5l-2 17"}},
      {"lock", {"M7 11h10a2 2 0 0 1 2 2v6a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2v-6a2 2 0 0 1 2-2z",
                "M8 11V7.5a4 4 0 0 1 8 0V11"}},
      {"megaphone", {"M3 10v4a1 1 0 0 0 1 1h3l8 4.5v-15L7 9H4a1 1 0 0 0-1 1z",
                     "M18.5 9a4 4 0 0 1 0 6", "M7 15l1.2 5h3l-1-4.2"}},
      {"forum", {"M9 7.5V5a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v6.5a2 2 0 0 1-2 2h-1.5v2.5l-2.8-2.5",
                 "M2 10a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v6a2 2 0 0 1-2 2H8.5L5 21v-3H4a2 2 0 0 1-2-2z"}},
      {"speaker", {"M3.5 9h4l5-4.5v15l-5-4.5h-4z", "M16.5 8.5a5 5 0 0 1 0 7", "M19.5 5.5a9.5 9.5 0 0 1 0 13"}},
      {"sound-wave", {"M4 10v4M8 6.5v11M12 3v18M16 7.5v9M20 10v4"}},
      {"headset", {"M4 15v-3a8 8 0 0 1 16 0v3",
                   "M3 15.5a1.5 1.5 0 0 1 1.5-1.5H7v6.5H4.5A1.5 1.5 0 0 1 3 19z",
                   "M21 15.5a1.5 1.5 0 0 0-1.5-1.5H17v6.5h2.5A1.5 1.5 0 0 0 21 19z"}},
      {"plus", {"M12 5v14M5 12h14"}},
      {"plus-circle", {circle(12, 12, 9.5), "M12 7.5v9M7.5 12h9"}},
      {"dots", {"F" + circle(5, 12, 2), "F" + circle(12, 12, 2), "F" + circle(19, 12, 2)}},
      {"chevron-right", {"M9 5l7 7-7 7"}},
      {"chevron-left", {"M15 5l-7 7 7 7"}},
      {"chevron-down", {"M5 9l7 7 7-7"}},
      {"search", {circle(10.5, 10.5, 7), "M15.7 15.7 21 21"}},
      {"compass", {circle(12, 12, 9.5), "FM16 8l-2.6 5.4L8 16l2.6-5.4z"}},
      {"bell", {"M6 16.5V11a6 6 0 0 1 12 0v5.5l2 2H4z", "M10 21a2 2 0 0 0 4 0"}},
      {"bell-off", {"M6 16.5V11a6 6 0 0 1 12 0v5.5l2 2H4z", "M10 21a2 2 0 0 0 4 0", "M3 3l18 18"}},
      {"crown", {"M3 7.5l4.5 4.5L12 5l4.5 7L21 7.5 19 19H5z"}},
      {"door", {"M5.5 21V4a1 1 0 0 1 1-1h11a1 1 0 0 1 1 1v17", "M3 21h18", "F" + circle(15, 12.5, 1.3)}},
      {"trophy", {"M7.5 3.5h9v6a4.5 4.5 0 0 1-9 0z", "M7.5 5.5H4v1.5a4 4 0 0 0 3.8 4",
                  "M16.5 5.5H20v1.5a4 4 0 0 1-3.8 4", "M12 14v4", "M8 20.5h8"}},
      {"badge", {circle(12, 9, 6), "M8.5 13.8 7 21.5l5-2.8 5 2.8-1.5-7.7"}},
      {"rule", {"M3 12h18", "M8 6.5l4-3 4 3", "M8 17.5l4 3 4-3"}},
      {"back", {"M20 12H4.5M11 5l-7 7 7 7"}},
      {"phone", {"M5 3h3.2l1.8 4.8-2.4 1.5a11 11 0 0 0 6.1 6.1l1.5-2.4L20 14.8V18a2 2 0 0 1-2.2 2A16 16 0 0 1 3 5.2 2 2 0 0 1 5 3z"}},
      {"video", {"M4 6h9a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2z", "M15 10.5l6-3.5v10l-6-3.5z"}},
      {"pin", {"M9 3h6l-1 6.5 4 3.5v2H6v-2l4-3.5z", "M12 15v6.5"}},
      {"broom", {"M20.5 3.5 13 11", "M9.5 9.5l5 5", "M9.5 9.5C6 10.5 4 14 3 20.5 7.5 20 11.5 18 14.5 14.5"}},
      {"group", {circle(12, 7.5, 3.2), "M6 20.5c0-3.6 2.7-6.3 6-6.3s6 2.7 6 6.3",
                 circle(5, 9.5, 2.2), circle(19, 9.5, 2.2), "M1.5 18.5c0-2.3 1.3-3.8 3.5-4",
                 "M22.5 18.5c0-2.3-1.3-3.8-3.5-4"}},
      {"cloud-off", {"M7 18.5a4.5 4.5 0 0 1-.8-8.9 6 6 0 0 1 11.3 1.4 3.8 3.8 0 0 1 0 7.5z", "M3 3l18 18"}},
      {"block", {circle(12, 12, 9), "M5.6 5.6l12.8 12.8"}},
      {"login", {"M10 17l5-5-5-5", "M15 12H3", "M14 3h5a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2h-5"}},
      {"update", {"M4 12a8 8 0 0 1 14.2-5", "M18.5 3v4.3h-4.3", "M20 12a8 8 0 0 1-14.2 5", "M5.5 21v-4.3h4.3"}},
      {"edit", {"M4 20h4L19 9l-4-4L4 16z", "M13 7l4 4"}},
      {"qr", {"M4 3h5a1 1 0 0 1 1 1v5a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z",
              "M15 3h5a1 1 0 0 1 1 1v5a1 1 0 0 1-1 1h-5a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z",
              "M4 14h5a1 1 0 0 1 1 1v5a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1v-5a1 1 0 0 1 1-1z",
              "FM14 14h3v3h-3zM18 18h3v3h-3zM18 14h3v2h-3zM14 18h2v3h-2z"}},
      {"workspaces", {"M4.5 3h4a1.5 1.5 0 0 1 1.5 1.5v4A1.5 1.5 0 0 1 8.5 10h-4A1.5 1.5 0 0 1 3 8.5v-4A1.5 1.5 0 0 1 4.5 3z",
                      "M15.5 3h4A1.5 1.5 0 0 1 21 4.5v4a1.5 1.5 0 0 1-1.5 1.5h-4A1.5 1.5 0 0 1 14 8.5v-4A1.5 1.5 0 0 1 15.5 3z",
                      "M4.5 14h4a1.5 1.5 0 0 1 1.5 1.5v4A1.5 1.5 0 0 1 8.5 21h-4A1.5 1.5 0 0 1 3 19.5v-4A1.5 1.5 0 0 1 4.5 14z",
                      "M15.5 14h4a1.5 1.5 0 0 1 1.5 1.5v4a1.5 1.5 0 0 1-1.5 1.5h-4a1.5 1.5 0 0 1-1.5-1.5v-4a1.5 1.5 0 0 1 1.5-1.5z"}},
      {"close", {"M6 6l12 12M18 6 6 18"}},
      {"check", {"M4.5 12.5l5 5L19.5 7"}},
      {"moon", {"M20 14.5A8.5 8.5 0 1 1 9.5 4 6.8 6.8 0 0 0 20 14.5z"}},
      {"shield", {"M12 3l8 3v6c0 5-3.5 8.2-8 9.5-4.5-1.3-8-4.5-8-9.5V6z"}},
      {"server-rack", {"M5 3.5h14a1.5 1.5 0 0 1 1.5 1.5v3a1.5 1.5 0 0 1-1.5 1.5H5A1.5 1.5 0 0 1 3.5 8V5A1.5 1.5 0 0 1 5 3.5z",
                       "M5 14.5h14a1.5 1.5 0 0 1 1.5 1.5v3a1.5 1.5 0 0 1-1.5 1.5H5A1.5 1.5 0 0 1 3.5 19v-3A1.5 1.5 0 0 1 5 14.5z",
                       "M12 9.5v5", "F" + circle(7, 6.5, 1), "F" + circle(7, 17.5, 1)}},
      {"database", {"M4.5 6c0-1.7 3.4-3 7.5-3s7.5 1.3 7.5 3-3.4 3-7.5 3-7.5-1.3-7.5-3z",
                    "M4.5 6v12c0 1.7 3.4 3 7.5 3s7.5-1.3 7.5-3V6", "M4.5 12c0 1.7 3.4 3 7.5 3s7.5-1.3 7.5-3"}},
      {"palette", {"M12 3a9 9 0 0 0 0 18c1.1 0 1.8-.8 1.8-1.8 0-.5-.2-.9-.5-1.2-.3-.3-.5-.8-.5-1.2 0-1 .8-1.8 1.8-1.8H17a4 4 0 0 0 4-4C21 6.6 17 3 12 3z",
                   "F" + circle(7.5, 11, 1.4), "F" + circle(10, 7, 1.4), "F" + circle(14.5, 7, 1.4), "F" + circle(17, 10.5, 1.4)}},
      {"mic", {"M12 2.5a3 3 0 0 1 3 3V11a3 3 0 0 1-6 0V5.5a3 3 0 0 1 3-3z", "M5.5 10.5a6.5 6.5 0 0 0 13 0", "M12 17v4"}},
      {"monitor", {"M4 4h16a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z", "M8 21h8M12 17v4"}},
      {"activity", {"M2.5 12H7l3-8 4 16 3-8h4.5"}},
      {"key", {circle(7.5, 15.5, 4.5), "M10.7 12.3 20.5 2.5", "M17 6l3 3", "M14.3 8.7l2.2 2.2"}},
      {"logout", {"M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4", "M16 17l5-5-5-5", "M21 12H9"}},
      {"timer", {circle(12, 13.5, 7.5), "M12 13.5V9.5", "M9.5 2.5h5", "M18.2 6.3l1.5-1.5"}},
      {"clock", {circle(12, 12, 9), "M12 7v5l3.5 2"}},
      {"sliders", {"M4 7h9M17 7h3M4 17h3M11 17h9", circle(15, 7, 2), circle(9, 17, 2)}},
      {"history", {"M3.5 12a8.5 8.5 0 1 0 2.5-6", "M3 3.5V8h4.5", "M12 7.5V12l3 2"}},
      {"robot", {"M6 8.5h12a2 2 0 0 1 2 2V18a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2v-7.5a2 2 0 0 1 2-2z",
                 "M12 8.5V5", "F" + circle(12, 4, 1.3), "F" + circle(9, 13.5, 1.4), "F" + circle(15, 13.5, 1.4),
                 "M9.5 17h5", "M2 13v3M22 13v3"}},
      {"timer-off", {"M7 8.2a7.5 7.5 0 0 0 10.5 10.6", "M9 6.6a7.5 7.5 0 0 1 9.9 9.9", "M9.5 2.5h5", "M3 3l18 18"}},
      // Moderation: a webhook's three joined nodes, the arrows of moving a
      // channel, and an open padlock.
      {"webhook", {circle(12, 6.5, 3), circle(6, 17, 3), circle(18, 17, 3), "M10.5 9.2 7.5 14.4",
                   "M9 17h6", "M13.5 9.2l3 5.2"}},
      {"arrow-up", {"M12 19.5V5", "M6 10.5 12 4.5l6 6"}},
      {"arrow-down", {"M12 4.5v14.5", "M6 13.5l6 6 6-6"}},
      {"lock-open", {"M6 11h12a1.5 1.5 0 0 1 1.5 1.5v7A1.5 1.5 0 0 1 18 21H6a1.5 1.5 0 0 1-1.5-1.5v-7A1.5 1.5 0 0 1 6 11z",
                     "M8 11V7.5a4 4 0 0 1 7.8-1.2"}},
      {"link-add", {"M10 14a4 4 0 0 1 0-5.7l2.3-2.3a4 4 0 0 1 5.7 5.7l-1 1", "M14 10a4 4 0 0 1 0 5.7l-2.3 2.3a4 4 0 0 1-5.7-5.7l1-1",
                    "M19 16v6M16 19h6"}},
      {"picture", {"M5 4h14a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z",
                   "M3.5 17l5-5 4 4 2.5-2.5 5 5", "F" + circle(15.5, 8.5, 1.6)}},
      {"paper-clip", {"M20 11.5l-8.2 8.2a5 5 0 0 1-7-7l8.5-8.5a3.3 3.3 0 0 1 4.7 4.7l-8.4 8.4a1.7 1.7 0 0 1-2.4-2.4L15 7.1"}},
      {"file", {"M6 2.5h8l5 5V20a1.5 1.5 0 0 1-1.5 1.5h-11A1.5 1.5 0 0 1 5 20V4a1.5 1.5 0 0 1 1-1.5z",
                "M13.5 2.5v5.5h5.5"}},
      {"poll", {"M4 20.5h16", "M6 17V10", "M10.5 17V5", "M15 17v-4.5", "M19.5 17V8"}},
      {"calendar", {"M5 5h14a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2z",
                    "M3 10h18", "M8 3v4M16 3v4"}},
      {"grid", {"M9 3.5v17M15 3.5v17M3.5 9h17M3.5 15h17"}},
      {"question", {circle(12, 12, 9), "M9.5 9.5a2.5 2.5 0 1 1 3.6 2.2c-.7.4-1.1.9-1.1 1.7v.6", "F" + circle(12, 16.8, 1.1)}},
      {"radio-on", {circle(12, 12, 8.5), "F" + circle(12, 12, 4.5)}},
      {"radio-off", {circle(12, 12, 8.5)}},
      {"box-on", {"M6 3.5h12A2.5 2.5 0 0 1 20.5 6v12a2.5 2.5 0 0 1-2.5 2.5H6A2.5 2.5 0 0 1 3.5 18V6A2.5 2.5 0 0 1 6 3.5z", "M7.5 12.3l3 3 6-6.3"}},
      {"box-off", {"M6 3.5h12A2.5 2.5 0 0 1 20.5 6v12a2.5 2.5 0 0 1-2.5 2.5H6A2.5 2.5 0 0 1 3.5 18V6A2.5 2.5 0 0 1 6 3.5z"}},
      {"place", {"M12 21.5s-7-6.3-7-11.5a7 7 0 0 1 14 0c0 5.2-7 11.5-7 11.5z", circle(12, 10, 2.5)}},
      {"sticky-note", {"M5 3.5h14a1.5 1.5 0 0 1 1.5 1.5v9.5l-6 6H5A1.5 1.5 0 0 1 3.5 19V5A1.5 1.5 0 0 1 5 3.5z",
                       "M20.5 14.5H16a1.5 1.5 0 0 0-1.5 1.5v4.5"}},
      {"at", {circle(12, 12, 3.8), "M15.8 8.5v5.2a2.6 2.6 0 0 0 5.2 0V12a9 9 0 1 0-3.6 7.2"}},
      {"smile", {circle(12, 12, 9), "M8 14.2a4.8 4.8 0 0 0 8 0", "F" + circle(9, 9.8, 1.2),
                 "F" + circle(15, 9.8, 1.2)}},
      {"reply", {"M9.5 5 3.5 11l6 6", "M3.5 11H14a6.5 6.5 0 0 1 6.5 6.5V20"}},
      {"forward", {"M14.5 5l6 6-6 6", "M20.5 11H10A6.5 6.5 0 0 0 3.5 17.5V20"}},
      {"copy", {"M10 8h9a1.5 1.5 0 0 1 1.5 1.5v10A1.5 1.5 0 0 1 19 21h-9a1.5 1.5 0 0 1-1.5-1.5v-10A1.5 1.5 0 0 1 10 8z",
                "M15.5 8V4.5A1.5 1.5 0 0 0 14 3H5a1.5 1.5 0 0 0-1.5 1.5v10A1.5 1.5 0 0 0 5 16h3.5"}},
      {"trash", {"M3.5 6.5h17", "M9 6.5V4a1 1 0 0 1 1-1h4a1 1 0 0 1 1 1v2.5",
                 "M5.5 6.5l1 13a1.5 1.5 0 0 0 1.5 1.5h8a1.5 1.5 0 0 0 1.5-1.5l1-13", "M10 11v6M14 11v6"}},
      {"thread", {"M20.5 11a8 8 0 0 1-11.7 7.1L3.5 19.5l1.4-4.4A8 8 0 1 1 20.5 11z", "M8 9h8M8 13h5"}},
      {"send", {"M3.5 11.8 20.5 4l-4.8 16.5-4-6.8z", "M11.7 13.7 20.5 4"}},
      // Attachments: download, play and pause, and a picture that failed.
      {"download", {"M12 3.5v12", "M7 11l5 5 5-5", "M4.5 20.5h15"}},
      {"play", {"FM8 5.5v13l10.5-6.5z"}},
      {"pause", {"FM7 5h3.5v14H7z", "FM13.5 5H17v14h-3.5z"}},
      {"picture-off", {"M5 4h14a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z",
                       "M3.5 17l5-5 4 4", "M3 3l18 18"}},
      {"puzzle", {"M4 7.5h3.5a2.5 2.5 0 1 1 5 0H16v3.5a2.5 2.5 0 1 1 0 5V20H12.5a2.5 2.5 0 1 0-5 0H4v-4.5a2.5 2.5 0 1 0 0-5z"}},
      {"dots-vertical", {"F" + circle(12, 5, 2), "F" + circle(12, 12, 2), "F" + circle(12, 19, 2)}},
      {"person-check", {circle(9, 8, 4), "M2 21c0-4.4 3.1-7.5 7-7.5s7 3.1 7 7.5", "M15.5 10.5l2 2 4-4.5"}},
      {"gavel", {"M13.5 3.5l7 7", "M11 6l7 7", "M12.2 4.8l-5.4 5.4 7 7 5.4-5.4", "M9.8 13.2 3.5 19.5"}},
      {"mail", {"M3.5 6.5h17v11h-17z", "M3.5 7l8.5 6.5L20.5 7"}},
      {"tv", {"M3 6.5h18v11H3z", "M8.5 21h7", "M8 2.5l4 4 4-4"}},
      {"gamepad", {"M7 8h10a4 4 0 0 1 4 4v2.5a3 3 0 0 1-5.4 1.8L14.5 15h-5l-1.1 1.3A3 3 0 0 1 3 14.5V12a4 4 0 0 1 4-4z",
                   "M8 10.5v3M6.5 12h3", "F" + circle(15.5, 11, 1), "F" + circle(17.5, 13, 1)}},
      {"camera", {"M3 8.5a1.5 1.5 0 0 1 1.5-1.5h3L9 5h6l1.5 2h3A1.5 1.5 0 0 1 21 8.5v9a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5z",
                  circle(12, 13, 3.5)}},
      // Calls: hang up, crossed-out microphone and camera, screen sharing,
      // the audio settings and the volume.
      {"call-end", {"FM12 9.2c-3.6 0-6.9 1.1-9.2 3.1-.5.4-.6 1.1-.2 1.6l1.6 2a1.2 1.2 0 0 0 1.5.3l2.6-1.3c.4-.2.7-.6.7-1.1V12c2-.6 4-.6 6 0v1.8c0 .5.3.9.7 1.1l2.6 1.3a1.2 1.2 0 0 0 1.5-.3l1.6-2c.4-.5.3-1.2-.2-1.6-2.3-2-5.6-3.1-9.2-3.1z"}},
      {"mic-off", {"M12 2.5a3 3 0 0 1 3 3V11a3 3 0 0 1-6 0V5.5a3 3 0 0 1 3-3z", "M5.5 10.5a6.5 6.5 0 0 0 13 0", "M12 17v4", "M3 3l18 18"}},
      {"video-off", {"M4 6h9a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2z", "M15 10.5l6-3.5v10l-6-3.5z", "M2 3l19 18"}},
      {"screen-share", {"M4 4h16a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z", "M8 21h8M12 17v4", "M12 13.5V7.5M9.3 10.2 12 7.5l2.7 2.7"}},
      {"screen-stop", {"M4 4h16a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z", "M8 21h8M12 17v4", "M9.5 8l5 5M14.5 8l-5 5"}},
      {"volume-down", {"M4 9h4l5-4.5v15l-5-4.5H4z", "M16.5 9a4 4 0 0 1 0 6"}},
    };
    // clang-format on
    QHash<QString, std::vector<IconGlyph::Part>> out;
    // Strings become paths here, so painting never parses. If a name stood twice in the list, the
    // later drawing would replace the earlier one.
    for (const auto& [name, paths] : drawings) {
      std::vector<IconGlyph::Part> parts;
      for (const QString& d : paths) {
        // The F is this table's own mark and no SVG command, so it is cut off before parsing. It
        // applies to the whole string; an icon that mixes filled and stroked shapes needs separate
        // strings, as "compass" does for its ring and needle.
        const bool filled = d.startsWith(QLatin1Char('F'));
        parts.push_back({filled, IconGlyph::parsePath(filled ? d.mid(1) : d)});
      }
      out.insert(QString::fromLatin1(name), std::move(parts));
    }
    // The cog goes in as a stroked part, so its ring and hub show as outlines with the middle left
    // open.
    out.insert(QStringLiteral("cog"), {{false, cogPath()}});
    return out;
  }();
  return kLibrary;
}

// An arc of a circle from the current point to `to`, as SVG describes it
// (radius, large-arc and sweep flags).
void arcTo(QPainterPath& path, double r, bool large, bool sweep, QPointF to) {
  const QPointF from = path.currentPosition();
  // A zero radius means a straight line in SVG. Equal ends must also leave here, because the half
  // chord would be zero and is a divisor below.
  if (r <= 0 || from == to) {
    path.lineTo(to);
    return;
  }
  // These are half the chord, pointing from the chord's middle to the start point. The centre is
  // worked out relative to that middle and shifted back afterwards.
  const double x1p = (from.x() - to.x()) / 2;
  const double y1p = (from.y() - to.y()) / 2;
  const double d2 = x1p * x1p + y1p * y1p;
  // A circle smaller than the half chord cannot reach both ends, so it grows until the chord is
  // its diameter, as SVG asks.
  if (d2 > r * r)
    r = std::sqrt(d2);
  // Two circles of this radius pass through both ends, and the flags choose between their centres
  // by the sign. The max keeps rounding from putting a tiny negative number under the root when
  // the chord is a diameter. For the corner from (20, 3) to (21, 4) with radius 1, large off and
  // sweep on, d2 is 0.5 and the factor is 1, which puts the centre at (20, 4).
  const double factor = std::sqrt(std::max(0.0, (r * r - d2) / d2)) * (large == sweep ? -1 : 1);
  const double cxp = factor * y1p;
  const double cyp = -factor * x1p;
  const double cx = cxp + (from.x() + to.x()) / 2;
  const double cy = cyp + (from.y() + to.y()) / 2;
  // Both ends are now seen from the centre, as angles in SVG's clockwise sense. In the corner
  // example the start is -90 degrees and the end 0, so delta is +90.
  const double start = std::atan2((y1p - cyp) / r, (x1p - cxp) / r);
  double delta = std::atan2((-y1p - cyp) / r, (-x1p - cxp) / r) - start;
  // atan2 gives each angle within half a turn of zero, so the plain difference may run the wrong
  // way round; a full turn corrects it. The lock's shackle, from (8, 7.5) to (16, 7.5) with sweep
  // on, starts at 180 degrees and ends at 0: -180 becomes +180 and the arc passes over the top.
  if (!sweep && delta > 0)
    delta -= 2 * std::numbers::pi;
  else if (sweep && delta < 0)
    delta += 2 * std::numbers::pi;
  // Qt counts angles counter-clockwise on screen, SVG clockwise.
  constexpr double kDegrees = 180 / std::numbers::pi;
  path.arcTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), -start * kDegrees, -delta * kDegrees);
}

}  // namespace

// This covers the item itself; draw sets the painter's hint again because it can be given any
// painter.
IconGlyph::IconGlyph(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

void IconGlyph::setName(const QString& name) {
  // An equal value stops here, so assigning the same name again causes neither a signal nor a
  // repaint.
  if (name == _name)
    return;
  _name = name;
  Q_EMIT nameChanged();
  // update only schedules the painting, so several property changes in a row can share one
  // repaint.
  update();
}

void IconGlyph::setColor(const QColor& color) {
  if (color == _color)
    return;
  _color = color;
  Q_EMIT colorChanged();
  update();
}

void IconGlyph::paint(QPainter* painter) {
  draw(*painter, _name, boundingRect(), _color);
}

// QHash keeps its keys in no useful order, so sorting makes the answer the same from run to run.
QStringList IconGlyph::names() {
  QStringList out = library().keys();
  out.sort();
  return out;
}

// Both outcomes are references to static data, so callers get no copy and need not check for null.
// An unknown name yields the shared empty list.
const std::vector<IconGlyph::Part>& IconGlyph::parts(const QString& name) {
  static const std::vector<Part> kNone;
  const auto it = library().constFind(name);
  return it == library().constEnd() ? kNone : *it;
}

// The icon keeps its proportions: the shorter side of the box sets the scale and the rest becomes
// equal margins. A box 48 wide and 24 high gives side 24, an offset of 12 to the right and scale
// 1.
void IconGlyph::draw(QPainter& painter, const QString& name, const QRectF& box,
                     const QColor& color) {
  const auto& shape = parts(name);
  if (shape.empty() || box.isEmpty())
    return;
  const double side = std::min(box.width(), box.height());
  // Translation, scale, pen and brush all change below, and the caller's painter must get its own
  // state back. The early return above stays outside this pair.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The shift must come before the scale, since it is measured in the box's units and not in those
  // of the 24-unit grid.
  painter.translate(box.x() + (box.width() - side) / 2, box.y() + (box.height() - side) / 2);
  painter.scale(side / 24, side / 24);
  // The width is in grid units and scales with the icon: 2 pixels in a 24-pixel box, 4 in a
  // 48-pixel one.
  QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  for (const Part& part : shape) {
    // Pen and brush are both set for each part, because the previous part may have been of the
    // other kind. A filled part gets no outline, which would make it a unit wider on each side.
    if (part.filled) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
    } else {
      painter.setPen(pen);
      painter.setBrush(Qt::NoBrush);
    }
    painter.drawPath(part.path);
  }
  painter.restore();
}

// Reads the SVG commands M, L, H, V, C, S, Q, A and Z in both cases; arcs are limited to circles.
QPainterPath IconGlyph::parsePath(const QString& data) {
  // Spaces and commas match nothing and are skipped. A sign or a second decimal point begins a new
  // number, so "2.2.8" reads as 2.2 and .8. Arc flags must be kept apart from the number that
  // follows, since "01" would be read as one number.
  static const QRegularExpression kToken(
      QStringLiteral("([MmLlHhVvCcSsQqAaZz])|([-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?)"));
  // Tokens in order: a command letter, then its numbers.
  struct Token {
    // A null command marks the token as a number; value has a meaning only then.
    QChar command;
    double value = 0;
  };
  std::vector<Token> tokens;
  for (auto it = kToken.globalMatch(data); it.hasNext();) {
    const auto m = it.next();
    if (m.capturedLength(1) > 0)
      tokens.push_back({m.captured(1).at(0), 0});
    else
      tokens.push_back({QChar(), m.captured(2).toDouble()});
  }
  QPainterPath path;
  QPointF current;
  // Where the current subpath began, the point that Z returns to.
  QPointF start;
  // The second control point of the latest C or S, in absolute coordinates. It is meaningful only
  // while previous names one of those two.
  QPointF lastControl;
  QChar command;
  QChar previous;
  std::size_t i = 0;
  const auto number = [&]() -> double {
    // A letter is never consumed here. A command with too few numbers is filled up with zeros, and
    // the next command still starts where it should.
    if (i < tokens.size() && tokens[i].command.isNull())
      return tokens[i++].value;
    return 0;
  };
  while (i < tokens.size()) {
    // Without a new letter the last command repeats, so one c followed by twelve numbers draws two
    // curves. Each pass takes a letter or at least one number, which guarantees that the loop
    // ends.
    if (!tokens[i].command.isNull())
      command = tokens[i++].command;
    else if (command.isNull())
      break;  // numbers before any command
    const bool rel = command.isLower();
    // Absolute commands get a zero origin, so one addition serves both forms. It is fixed before
    // current moves: the control points and the end of a relative curve all count from the curve's
    // start.
    const QPointF origin = rel ? current : QPointF();
    const QChar c = command.toUpper();
    if (c == QLatin1Char('Z')) {
      path.closeSubpath();
      // A relative command after the close counts from the subpath's start, not from the last
      // point drawn.
      current = start;
      previous = c;
      // Nothing follows a close but a new command.
      while (i < tokens.size() && tokens[i].command.isNull())
        ++i;
      continue;
    }
    if (c == QLatin1Char('M')) {
      const double x = number();
      const double y = number();
      current = origin + QPointF(x, y);
      path.moveTo(current);
      start = current;
      // Further pairs after a move are lines.
      command = rel ? QLatin1Char('l') : QLatin1Char('L');
    } else if (c == QLatin1Char('L')) {
      const double x = number();
      const double y = number();
      current = origin + QPointF(x, y);
      path.lineTo(current);
    } else if (c == QLatin1Char('H')) {
      const double x = number();
      // The y comes from current and not from origin, which is zero for an absolute H and would
      // throw the line up to the top edge. V does the same with x.
      current = QPointF(rel ? current.x() + x : x, current.y());
      path.lineTo(current);
    } else if (c == QLatin1Char('V')) {
      const double y = number();
      current = QPointF(current.x(), rel ? current.y() + y : y);
      path.lineTo(current);
    } else if (c == QLatin1Char('C')) {
      const double x1 = number(), y1 = number(), x2 = number(), y2 = number(), x = number(),
                   y = number();
      lastControl = origin + QPointF(x2, y2);
      current = origin + QPointF(x, y);
      path.cubicTo(origin + QPointF(x1, y1), lastControl, current);
    } else if (c == QLatin1Char('S')) {
      const double x2 = number(), y2 = number(), x = number(), y = number();
      // The first control point mirrors the previous one through the current point, which keeps
      // the join smooth. In "person", the curve to (12, 13.5) had its control at (7.6, 13.5), so
      // the next starts with (16.4, 13.5). After any other command there is nothing to mirror and
      // the current point serves.
      const QPointF first = (previous == QLatin1Char('C') || previous == QLatin1Char('S'))
                                ? 2 * current - lastControl
                                : current;
      lastControl = origin + QPointF(x2, y2);
      current = origin + QPointF(x, y);
      path.cubicTo(first, lastControl, current);
    } else if (c == QLatin1Char('Q')) {
      // The control point is not remembered, so an S after a Q starts from the current point.
      const double x1 = number(), y1 = number(), x = number(), y = number();
      current = origin + QPointF(x, y);
      path.quadTo(origin + QPointF(x1, y1), current);
    } else if (c == QLatin1Char('A')) {
      const double r = number();
      // Both values are dropped but must still be read, or the flags would be taken from the wrong
      // positions.
      number();  // the second radius: arcs of circles only
      number();  // the rotation
      const bool large = number() != 0;
      const bool sweep = number() != 0;
      const double x = number();
      const double y = number();
      // The end is taken from the data rather than from the drawn arc, so rounding in the arc's
      // angles does not carry over into later relative commands.
      current = origin + QPointF(x, y);
      arcTo(path, r, large, sweep, current);
    }
    // This keeps the upper-case letter that was just carried out, not command, which a move has
    // already turned into a line. The test in S therefore needs no lower-case variants.
    previous = c;
  }
  return path;
}

}  // namespace vel::app
