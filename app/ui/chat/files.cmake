# The chat view's view models: the display rows of a conversation (fold,
# mods, filter, grouping by author and day, older pages), the rights of a
# message's actions, the typing line, the posting rules of the bottom
# area and a forum's post cards; and the screens on them.
set(VEL_UI_CHAT_SOURCES
  ui/chat/chat_rules.cpp
  ui/chat/chat_rules.hpp
  ui/chat/chat_items.cpp
  ui/chat/chat_items.hpp
  ui/chat/chat_rows.cpp
  ui/chat/chat_rows.hpp
  ui/chat/chat_models.cpp
  ui/chat/chat_models.hpp)
set(VEL_UI_CHAT_QML
  ui/chat/ChatView.qml
  ui/chat/ChatIntro.qml
  ui/chat/ChatTyping.qml
  ui/chat/DaySeparator.qml
  ui/chat/ThreadPage.qml
  ui/chat/ForumView.qml
  ui/chat/ForumPostCard.qml
  ui/chat/NewPostDialog.qml)
set(VEL_UI_CHAT_SINGLETONS)
