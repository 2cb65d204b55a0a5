# The chat view's view models: the display rows of a conversation (fold,
# mods, filter, grouping by author and day, older pages), the rights of a
# message's actions, the typing line and the posting rules of the bottom
# area.
set(VEL_UI_CHAT_SOURCES
  ui/chat/chat_rules.cpp
  ui/chat/chat_rules.hpp
  ui/chat/chat_items.cpp
  ui/chat/chat_items.hpp
  ui/chat/chat_models.cpp
  ui/chat/chat_models.hpp)
set(VEL_UI_CHAT_QML)
set(VEL_UI_CHAT_SINGLETONS)
