// The site admin panel's rules: the number, size, duration and date formats,
// the overview's cards, node rows and hourly bars, and the cards of the
// people and servers searches. The view models and the chart build on them;
// they are apart so that tests can table them.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include "app/bindings/api.hpp"

namespace vel::app::admin {

// 9999, 10.0k, 12.3k, 100k, 1000k, 2.5M: below 10,000 in full, then
// thousands (one decimal below 100,000), then millions with one decimal.
[[nodiscard]] QString formatCount(qint64 n);
// 1023 B, 1.0 KB, 10 KB, 1.0 MB … up to TB (one decimal below 10).
[[nodiscard]] QString formatBytes(qint64 n);
// 59s, 1m, 1h 5m, 2d 3h.
[[nodiscard]] QString duration(qint64 seconds);
// The local calendar date, e.g. "5 Mar 2025".
[[nodiscard]] QString date(qint64 ms);

// The seven figure cards: "key", "icon" (an icon name, or "dot" for the
// green dot), "label", "value" and "sub" (empty: no sub-line).
[[nodiscard]] QList<QVariantMap> overviewCards(const UiAdminOverview& o);

// The figure cards' width and the space between them, in px.
inline constexpr double kCardWidth = 200;
inline constexpr double kCardSpacing = 12;
// The width of a row of as many whole cards as fit in `available` (at least
// one), so that the rows can be centred.
[[nodiscard]] double cardRowWidth(double available);
// The width of the overview's column in `available` px: its rows of cards
// when two or more fit side by side (the cards and the cards below them
// then line up), else all of it.
[[nodiscard]] double columnWidth(double available);

// A node that has not reported for longer than this is shown as silent.
inline constexpr qint64 kSilentAfterSecs = 30;
// A node's row: "key", "title", "subtitle" and "dot" ("red", "amber" or
// "green").
[[nodiscard]] QVariantMap nodeRow(const UiAdminNode& node);

// The bar area's height, the busiest hour's height and the channel
// segment's least height, in px.
inline constexpr double kChartHeight = 140;
inline constexpr double kChartPeak = 130;
inline constexpr double kChannelMin = 2;

// The hourly chart's numbers: one bar per hour in the order given.
struct ChartBar {
  double channel = 0;  // the lower segment's height
  double direct = 0;   // the upper segment's height
  QString tip;
};
struct Chart {
  QString header;     // "12 messages · 3 new people"
  QString firstHour;  // "14:00", the first bar's local hour
  QList<ChartBar> bars;
};
[[nodiscard]] Chart chart(const QList<UiAdminHour>& hours);

// A person's card of the people search: "key", "id", "title" (the name, or
// the handle without one), "handle", "online", "admin", "bot", "banned",
// "subtitle" (the parts and, for a ban with a reason, its line) and
// "action" ("ban", "unban" or "" for one's own row and bots).
[[nodiscard]] QVariantMap personCard(const UiAdminUser& user, qint64 me);
// A server's card: "key", "id", "name", "initial", "isPublic", "subtitle".
[[nodiscard]] QVariantMap serverCard(const UiAdminServer& server);

}  // namespace vel::app::admin
