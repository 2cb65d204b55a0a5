/*
 * Drives a directory page and an invite dialog over the application state. In ExploreModel a
 * search stores its answer in _entries, and _show turns _entries and _joining into cards and tells
 * the view, so code that changes either must call it. Both joins follow one pattern: set a mark,
 * announce it, start the call, and clear the mark on success and on failure alike. A mark left set
 * would block further joins.
 */
#include "app/ui/space/explore_model.hpp"

#include "app/ui/components/ui_text.hpp"
#include "app/ui/space/space_async.hpp"
#include "app/ui/space/space_rules.hpp"

namespace vel::app {

QList<QVariantMap> exploreCards(const QList<UiDirectoryEntry>& entries,
                                std::optional<qint64> joining) {
  QList<QVariantMap> cards;
  for (const UiDirectoryEntry& e : entries) {
    // Being joined wins over a running join, and an empty `joining` equals no id. With entry 1
    // joined and `joining` 2, entries 1, 2 and 3 read open, joining and join, and of these just
    // entry 1 is enabled.
    const QString action = e.joined          ? QStringLiteral("open")
                           : joining == e.id ? QStringLiteral("joining")
                                             : QStringLiteral("join");
    cards << QVariantMap{{QStringLiteral("key"), QString::number(e.id)},
                         {QStringLiteral("id"), e.id},
                         {QStringLiteral("name"), e.name},
                         {QStringLiteral("initial"), UiText::initial(e.name)},
                         {QStringLiteral("icon"), e.icon},
                         {QStringLiteral("description"), e.description},
                         {QStringLiteral("members"), space::memberCountText(e.members)},
                         {QStringLiteral("action"), action},
                         {QStringLiteral("enabled"), e.joined || !joining.has_value()}};
  }
  return cards;
}

ExploreModel::ExploreModel(QObject* parent) : QObject(parent) {}

void ExploreModel::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  Q_EMIT stateChanged();
}

void ExploreModel::search(const QString& text) {
  if (!_state)
    return;
  // The request keeps its own number. If search 1 answers after search 2 was asked, 1 differs from
  // 2 and its entries or error are dropped.
  const int asked = ++_asked;
  space::whenDone(
      this, _state->core().directory(text),
      [this, asked](QList<UiDirectoryEntry> entries) {
        if (asked != _asked)
          return;
        _entries = std::move(entries);
        _error.clear();
        _show();
      },
      [this, asked](const QString& error) {
        if (asked != _asked)
          return;
        // _entries is left alone, so the earlier cards stay; the error lasts until a search
        // succeeds.
        _error = error;
        Q_EMIT resultsChanged();
      });
}

void ExploreModel::_show() {
  // Before the first answer this gives no cards, and loaded() stays false because _entries is not
  // filled.
  _results.assign(exploreCards(_entries.value_or(QList<UiDirectoryEntry>()), _joining));
  Q_EMIT resultsChanged();
}

void ExploreModel::join(qint64 server) {
  if (!_state || _joining)
    return;
  _joining = server;
  _show();
  space::whenDone(
      this, _state->joinPublic(server),
      [this] {
        _joining.reset();
        _show();
        Q_EMIT opened();
      },
      [this](const QString& error) {
        _joining.reset();
        _show();
        Q_EMIT failed(error);
      });
}

void ExploreModel::open(qint64 server) {
  if (!_state)
    return;
  (void)_state->selectServer(server);
  // Sent at once, without waiting for the selection's result.
  Q_EMIT opened();
}

// ------------------------------------------------------- join by invite

JoinInviteModel::JoinInviteModel(QObject* parent) : QObject(parent) {}

void JoinInviteModel::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  Q_EMIT stateChanged();
}

void JoinInviteModel::setText(const QString& text) {
  // Setting the same text again keeps the refusal on show.
  if (_text == text)
    return;
  _text = text;
  _error.clear();
  Q_EMIT changed();
}

bool JoinInviteModel::ready() const {
  return !_busy && !space::joinCodeFrom(_text).isEmpty();
}

void JoinInviteModel::join() {
  if (!_state || !ready())
    return;
  _busy = true;
  _error.clear();
  Q_EMIT changed();
  space::whenDone(
      this, _state->joinServer(space::joinCodeFrom(_text)),
      [this] {
        // Cleared before the signals, so a handler that reads ready() sees the join as finished.
        _busy = false;
        Q_EMIT changed();
        Q_EMIT joined();
      },
      [this](const QString& error) {
        _busy = false;
        _error = error;
        Q_EMIT changed();
      });
}

}  // namespace vel::app
