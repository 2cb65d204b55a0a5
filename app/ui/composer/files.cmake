# The composer and the chat tools: the send path (mods, mentions, link card,
# envelope) with the reply and edit state, the suggestions and the "+" menu,
# the poll and event drafts, the pins list, forwarding and message search.
set(VEL_UI_COMPOSER_SOURCES
  ui/composer/composer_pipeline.cpp
  ui/composer/composer_pipeline.hpp
  ui/composer/suggestions.cpp
  ui/composer/suggestions.hpp
  ui/composer/drafts.cpp
  ui/composer/drafts.hpp
  ui/composer/chat_tools.cpp
  ui/composer/chat_tools.hpp
  ui/composer/message_search.cpp
  ui/composer/message_search.hpp)
set(VEL_UI_COMPOSER_QML
  ui/composer/Composer.qml
  ui/composer/ComposerButton.qml
  ui/composer/AttachmentChip.qml
  ui/composer/MentionSuggestions.qml
  ui/composer/CommandSuggestions.qml
  ui/composer/PlusMenu.qml
  ui/composer/PollDialog.qml
  ui/composer/EventDialog.qml
  ui/composer/PickerRow.qml
  ui/composer/DatePicker.qml
  ui/composer/TimePicker.qml)
set(VEL_UI_COMPOSER_SINGLETONS)
