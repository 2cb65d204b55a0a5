/*
 * Holds what the user sets in the new-channel dialog and turns it into display texts, a cleaned
 * name and one creation call on the state. A fixed table of kinds supplies the chips, the
 * descriptions and the accepted kind words, so the stored kind is one the table holds. Setters
 * emit the shared signal only on a real change, and the texts are worked out from the stored kind
 * at each read. Creating leaves the draft as it was.
 */
#include "app/ui/dialogs/channel_draft.hpp"

#include <QRegularExpression>
#include <array>

#include "app/state/app_state.hpp"

namespace vel::app {

namespace {

// One table row. The description is read as UTF-8 but the other fields as Latin-1, so those must
// stay ASCII to show correctly.
struct Kind {
  const char* kind;
  const char* icon;
  const char* label;
  const char* description;
};

// The order is that of the chips, and the first row doubles as the fallback for unknown kinds, so
// "text" has to stay first.
constexpr std::array<Kind, 5> kKinds = {{
    {"text", "hash", "Text", "Chat with text, pictures, files and voice messages."},
    {"news", "megaphone", "Announcements",
     "Only roles you pick in the channel settings can post. Everyone else reads and reacts."},
    {"forum", "forum", "Forum", "People start posts with a title; replies stay under each post."},
    {"voice", "speaker", "Voice",
     "Drop in to talk, turn on your camera or share your screen. It has a text chat too. Calls "
     "are end-to-end encrypted."},
    {"divider", "rule", "Divider", "A divider is a heading that groups the channels under it."},
}};

// The comparison is exact: "Voice" does not match "voice" and gives the "text" row.
const Kind& kindOf(const QString& kind) {
  for (const Kind& k : kKinds)
    if (kind == QLatin1String(k.kind))
      return k;
  return kKinds.front();
}

}  // namespace

ChannelDraft::ChannelDraft(QObject* parent) : QObject(parent) {}

// The comparison comes after the mapping, so an unknown word set while the kind is "text" emits
// nothing.
void ChannelDraft::setKind(const QString& kind) {
  // Only the known kinds; anything else is a text channel.
  const QString next = QString::fromLatin1(kindOf(kind).kind);
  if (next == _kind)
    return;
  _kind = next;
  Q_EMIT changed();
}

void ChannelDraft::setEveryone(bool on) {
  if (on == _everyone)
    return;
  _everyone = on;
  Q_EMIT changed();
}

void ChannelDraft::setHistory(bool on) {
  if (on == _history)
    return;
  _history = on;
  Q_EMIT changed();
}

void ChannelDraft::setName(const QString& name) {
  if (name == _name)
    return;
  _name = name;
  Q_EMIT changed();
}

QString ChannelDraft::title() const {
  return _kind == QLatin1String("divider") ? QStringLiteral("New divider")
                                           : QStringLiteral("New channel");
}

QString ChannelDraft::description() const {
  return QString::fromUtf8(kindOf(_kind).description);
}

QString ChannelDraft::nameLabel() const {
  return _kind == QLatin1String("divider") ? QStringLiteral("Divider name")
                                           : QStringLiteral("Channel name");
}

QString ChannelDraft::nameHint() const {
  return _kind == QLatin1String("divider") ? QStringLiteral("e.g. Gaming")
                                           : QStringLiteral("e.g. memes");
}

QString ChannelDraft::nameIcon() const {
  return _kind == QLatin1String("divider") ? QStringLiteral("rule") : QStringLiteral("hash");
}

// Hiding the switches does not reset their flags; a divider is still created with the values last
// set.
bool ChannelDraft::showsSwitches() const {
  return _kind == QLatin1String("text") || _kind == QLatin1String("news") ||
         _kind == QLatin1String("forum");
}

QVariantList ChannelDraft::kinds() {
  QVariantList out;
  for (const Kind& k : kKinds)
    out.append(QVariantMap{{QStringLiteral("kind"), QString::fromLatin1(k.kind)},
                           {QStringLiteral("icon"), QString::fromLatin1(k.icon)},
                           {QStringLiteral("label"), QString::fromLatin1(k.label)}});
  return out;
}

// Trimming comes first so that outer spaces do not turn into dashes: "  Movie   Night " as a text
// channel gives "movie-night".
QString ChannelDraft::channelName(const QString& kind, const QString& typed) {
  const QString trimmed = typed.trimmed();
  if (trimmed.isEmpty() || kind == QLatin1String("divider") || kind == QLatin1String("voice"))
    return trimmed;
  // Compiled once, on first use. The Unicode option makes \s match spaces beyond ASCII, such as
  // the no-break space.
  static const QRegularExpression kSpaces(QStringLiteral("\\s+"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  return trimmed.toLower().replace(kSpaces, QStringLiteral("-"));
}

// A plain text channel has no flag of its own: it is the case where announcement, divider and
// forum are all false.
QVariantMap ChannelDraft::channelOptions(const QString& kind, bool everyone, bool history) {
  return {{QStringLiteral("announcement"), kind == QLatin1String("news")},
          {QStringLiteral("divider"), kind == QLatin1String("divider")},
          {QStringLiteral("everyone"), everyone},
          {QStringLiteral("forum"), kind == QLatin1String("forum")},
          {QStringLiteral("historyVisible"), history}};
}

// The name is cleaned before the check, so white space alone creates nothing. Voice channels have
// their own call, which takes no options.
PendingCall* ChannelDraft::create(AppState* state) const {
  const QString name = channelName(_kind, _name);
  if (state == nullptr || name.isEmpty())
    return nullptr;
  if (_kind == QLatin1String("voice"))
    return state->createVoiceChannelFrom(name);
  return state->createChannelFrom(name, channelOptions(_kind, _everyone, _history));
}

}  // namespace vel::app
