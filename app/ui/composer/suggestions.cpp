/*
 * Works out what the composer offers while the user types: people after an at sign, commands after
 * a leading slash, and the entries of the plus menu. The free functions hold the rules and depend
 * on their arguments alone. Suggestions feeds them from AppState, keeps the last two lists and
 * signals a list only when it differs from the one shown. Picking or inserting returns the new
 * text with its caret position, and the caller has to put both into the field. A negative caret
 * offset stands for the end of the text.
 */
#include "app/ui/composer/suggestions.hpp"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "app/services/settings.hpp"
#include "app/state/records.hpp"

namespace vel::app {

// An offset past the end gives the whole text. "hello" with 2 gives "he".
QString textBeforeCaret(const QString& text, int base) {
  if (base < 0)
    return text;
  return text.left(std::min<qsizetype>(base, text.size()));
}

// Tells "no mention" (nullopt) from "an at sign with nothing after it yet" (an empty string). "hi
// @an" gives "an", while "a@b" gives nullopt because no white space or text start precedes the at
// sign.
std::optional<QString> typedMention(const QString& beforeCaret) {
  // \z rather than $ (which also matches before a final newline), and
  // Unicode white space before the at sign.
  static const QRegularExpression kTyped(QStringLiteral(R"((?:^|\s)@([A-Za-z0-9_.]*)\z)"),
                                         QRegularExpression::UseUnicodePropertiesOption);
  const QRegularExpressionMatch m = kTyped.match(beforeCaret);
  if (!m.hasMatch())
    return std::nullopt;
  return m.captured(1);
}

QList<UiMember> mentionSuggestions(const QString& beforeCaret, const QList<UiMember>& people) {
  const std::optional<QString> typed = typedMention(beforeCaret);
  QList<UiMember> out;
  if (!typed)
    return out;
  // Right after the at sign this is empty, and since every string starts with an empty one, the
  // first people up to the limit are offered.
  const QString part = typed->toLower();
  for (const UiMember& m : people) {
    if (m.handle.toLower().startsWith(part) || m.profile.username.toLower().startsWith(part))
      out.append(m);
    // The list grows by at most one per turn, so testing for equality is enough to stop at the
    // limit. The order of `people` decides who makes it in.
    if (out.size() == kSuggestionLimit)
      break;
  }
  return out;
}

QList<std::pair<QString, QString>> commandSuggestions(const QString& text,
                                                      const TextTable& commands) {
  // The whole text must be a slash and a partial name. "/sh" matches, but "/sh hi" and "hi /sh" do
  // not, so the list empties once a blank follows the name.
  static const QRegularExpression kTyped(QStringLiteral(R"(\A/([A-Za-z0-9_\-]*)\z)"));
  const QRegularExpressionMatch m = kTyped.match(text);
  QList<std::pair<QString, QString>> out;
  if (!m.hasMatch())
    return out;
  // Only the typed part is lower-cased. The names are compared as stored, which relies on the
  // table keeping them in lower case.
  const QString part = m.captured(1).toLower();
  for (const auto& [name, body] : commands) {
    if (name.startsWith(part))
      out.append({name, body});
    if (out.size() == kSuggestionLimit)
      break;
  }
  return out;
}

// Compares user ids as sets. With equal sizes and no id twice, finding each next id among the
// shown ones means the same people: 1, 2 against 2, 3 differs, 1, 2 against 2, 1 does not.
bool mentionsDiffer(const QList<UiMember>& shown, const QList<UiMember>& next) {
  if (shown.size() != next.size())
    return true;
  QSet<qint64> ids;
  for (const UiMember& m : shown)
    ids.insert(m.user);
  return std::any_of(next.begin(), next.end(),
                     [&](const UiMember& m) { return !ids.contains(m.user); });
}

// The same test as mentionsDiffer(), with the command name as the identity. The command's text is
// not compared.
bool commandsDiffer(const QList<std::pair<QString, QString>>& shown,
                    const QList<std::pair<QString, QString>>& next) {
  if (shown.size() != next.size())
    return true;
  QSet<QString> names;
  for (const auto& c : shown)
    names.insert(c.first);
  return std::any_of(next.begin(), next.end(),
                     [&](const auto& c) { return !names.contains(c.first); });
}

Edited pickMention(const QString& text, int base, const QString& handle) {
  // Without a selection the caret is at the end, as the suggestions read
  // it (clamping a negative offset to 0 would find no at sign before it).
  const int size = static_cast<int>(text.size());
  const int caret = base < 0 ? size : std::clamp(base, 0, size);
  // The nearest at sign before the caret is the one typedMention() matched, because the typed part
  // cannot contain another. In "hi @an" with the caret at the end (6) it is at 3, and picking
  // "anna" gives "hi @anna " with the caret at 9. Text after the caret is kept.
  const int at = static_cast<int>(text.left(caret).lastIndexOf(QLatin1Char('@')));
  if (at < 0)
    return {text, caret};
  const QString inserted = QLatin1Char('@') + handle + QLatin1Char(' ');
  return {text.left(at) + inserted + text.mid(caret), at + static_cast<int>(inserted.size())};
}

// Replaces the selection, or inserts at the caret when start equals end. "abcd" with 1, 3 and "X"
// gives "aXd" with the caret at 2. If either offset is negative, the text is appended.
Edited insertText(const QString& text, int start, int end, const QString& inserted) {
  const int size = static_cast<int>(text.size());
  if (start < 0 || end < 0) {
    start = size;
    end = size;
  }
  // Offsets beyond the text are pulled back to its end, and a selection made backwards is swapped,
  // so 3, 1 acts like 1, 3.
  start = std::clamp(start, 0, size);
  end = std::clamp(end, 0, size);
  if (end < start)
    std::swap(start, end);
  return {text.left(start) + inserted + text.mid(end), start + static_cast<int>(inserted.size())};
}

// The result replaces the whole text. Nothing is lost, since commands are suggested only while the
// text is nothing but the slash and a partial name. "shrug" gives "/shrug " with the caret at 7.
Edited pickCommand(const QString& name) {
  const QString text = QLatin1Char('/') + name + QLatin1Char(' ');
  return {text, static_cast<int>(text.size())};
}

QList<PlusEntry> plusMenu(bool hasServer) {
  QList<PlusEntry> entries{
      {QStringLiteral("photo"), QStringLiteral("Photo"), QStringLiteral("picture"), {}},
      {QStringLiteral("file"), QStringLiteral("File"), QStringLiteral("paper-clip"), {}},
      {QStringLiteral("poll"), QStringLiteral("Poll"), QStringLiteral("poll"), {}},
      {QStringLiteral("event"), QStringLiteral("Event"), QStringLiteral("calendar"), {}},
      {QStringLiteral("game"), QStringLiteral("Tic-tac-toe"), QStringLiteral("grid"),
       QStringLiteral("The first person to answer plays you")},
  };
  // Stickers are offered only when a server is set.
  if (hasServer)
    entries.append(
        {QStringLiteral("sticker"), QStringLiteral("Sticker"), QStringLiteral("sticky-note"), {}});
  return entries;
}

// ---------------------------------------------------------------------------

namespace {

QVariantMap editedMap(const Edited& e) {
  return {{QStringLiteral("text"), e.text}, {QStringLiteral("caret"), e.caret}};
}

}  // namespace

void Suggestions::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  Q_EMIT stateChanged();
}

QVariant Suggestions::dmPeer() const {
  return _dm ? QVariant::fromValue(*_dm) : QVariant();
}
// Leaves the current lists alone. The new peer counts from the next update() on, as does a new
// server id for the mentions.
void Suggestions::setDmPeer(const QVariant& id) {
  _dm = idFrom(id);
  Q_EMIT stateChanged();
}
QVariant Suggestions::serverId() const {
  return _server ? QVariant::fromValue(*_server) : QVariant();
}
void Suggestions::setServerId(const QVariant& id) {
  _server = idFrom(id);
  Q_EMIT stateChanged();
}

QVariantList Suggestions::mentions() const {
  QVariantList out;
  for (const UiMember& m : _mentions)
    out.append(QVariantMap{{QStringLiteral("user"), m.user},
                           {QStringLiteral("handle"), m.handle},
                           {QStringLiteral("name"), m.profile.username}});
  return out;
}

QVariantList Suggestions::commands() const {
  QVariantList out;
  for (const auto& [name, text] : _commands)
    out.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("text"), text}});
  return out;
}

QVariantList Suggestions::plusEntries() const {
  QVariantList out;
  for (const PlusEntry& e : plusMenu(_server.has_value()))
    out.append(QVariantMap{{QStringLiteral("result"), e.result},
                           {QStringLiteral("label"), e.label},
                           {QStringLiteral("icon"), e.icon},
                           {QStringLiteral("subtitle"), e.subtitle}});
  return out;
}

// To be called when the text or the caret changes. Mentions depend on the text before the caret,
// commands on the whole text.
void Suggestions::update(const QString& text, int base) {
  QList<UiMember> people;
  const QString before = textBeforeCaret(text, base);
  // The people are asked for only while a mention is being typed.
  if (_state && typedMention(before))
    people = _state->mentionable(_dm, _server);
  // When no mention is being typed this is empty, which also clears a list still showing.
  const QList<UiMember> nextMentions = mentionSuggestions(before, people);
  if (mentionsDiffer(_mentions, nextMentions)) {
    // The list is replaced before the signal, so a handler that reads mentions() gets the new one.
    _mentions = nextMentions;
    Q_EMIT mentionsChanged();
  }
  // Without a state this stays empty, so commands still shown are withdrawn.
  QList<std::pair<QString, QString>> nextCommands;
  if (_state)
    nextCommands = commandSuggestions(text, _state->composerSettings().engine().commands());
  if (commandsDiffer(_commands, nextCommands)) {
    _commands = nextCommands;
    Q_EMIT commandsChanged();
  }
}

// Empties both lists and signals only those that held something, so repeated calls are silent.
void Suggestions::clear() {
  if (!_mentions.isEmpty()) {
    _mentions.clear();
    Q_EMIT mentionsChanged();
  }
  if (!_commands.isEmpty()) {
    _commands.clear();
    Q_EMIT commandsChanged();
  }
}

QVariantMap Suggestions::pickMention(const QString& text, int base, const QString& handle) {
  if (!_mentions.isEmpty()) {
    _mentions.clear();
    Q_EMIT mentionsChanged();
  }
  // The namespace is spelled out because the member of the same name hides the free function, and
  // the call would otherwise find the member.
  return editedMap(vel::app::pickMention(text, base, handle));
}

// Closes the command list at once, without waiting for the update() that the changed text may
// bring.
QVariantMap Suggestions::pickCommand(const QString& name) {
  if (!_commands.isEmpty()) {
    _commands.clear();
    Q_EMIT commandsChanged();
  }
  return editedMap(vel::app::pickCommand(name));
}

// Changes no state: the lists stay as they are until the next update() or clear().
QVariantMap Suggestions::insertEmoji(const QString& text, int start, int end,
                                     const QString& emoji) const {
  return editedMap(insertText(text, start, end, emoji));
}

}  // namespace vel::app
