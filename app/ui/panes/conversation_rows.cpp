/*
 * Fills a single row list with direct conversations followed by group chats, in the shape QML
 * reads. A change of state or the state's `changed` signal leads to `_refresh`, which builds the
 * whole list anew and hands it to the row model.
 */
#include "app/ui/panes/conversation_rows.hpp"

#include "app/content/content.hpp"

namespace vel::app {

void ConversationRows::setState(AppState* state) {
  if (_state == state)
    return;
  // Drops every connection from the old state to this object, so that its later changes no longer
  // rebuild the rows.
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state)
    connect(_state, &AppState::changed, this, &ConversationRows::_refresh);
  Q_EMIT stateChanged();
  _refresh();
}

void ConversationRows::_refresh() {
  QList<QVariantMap> rows;
  if (_state) {
    AppState& st = *_state;
    QList<UiDmThread> threads;
    // A failed read leaves `threads` empty, so the group chats are still listed.
    try {
      threads = st.core().dmThreads();
    } catch (const std::exception&) {
    }
    // The "d:" and "g:" prefixes keep keys apart when a peer and a group share a number: 7 gives
    // "d:7" and "g:7".
    for (const UiDmThread& t : threads)
      rows << QVariantMap{{QStringLiteral("key"), QStringLiteral("d:") + QString::number(t.peer)},
                          {QStringLiteral("kind"), QStringLiteral("dm")},
                          {QStringLiteral("peer"), t.peer},
                          {QStringLiteral("preview"), content::preview(t.lastText)},
                          {QStringLiteral("unread"), st.unreadDmOf(t.peer)}};
    for (const UiServer& g : st.groups()) {
      int unread = 0;
      for (const UiChannel& c : g.channels)
        unread += st.unreadOf(c.id);
      rows << QVariantMap{{QStringLiteral("key"), QStringLiteral("g:") + QString::number(g.id)},
                          {QStringLiteral("kind"), QStringLiteral("group")},
                          {QStringLiteral("server"), g.id},
                          {QStringLiteral("record"), recordMap(g)},
                          {QStringLiteral("name"), g.name},
                          {QStringLiteral("preview"), QString()},
                          {QStringLiteral("unread"), unread}};
    }
  }
  // Also runs without a state, which empties the list.
  _rows.assign(rows);
}

}  // namespace vel::app
