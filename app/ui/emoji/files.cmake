# The emoji and sticker pickers the composer and the message rows open, and
# the server's emoji settings page: the built-in emoji, a server's emoji
# and stickers, and adding and deleting them.
list(APPEND VEL_UI_SOURCES
  ui/emoji/emoji_models.cpp
  ui/emoji/emoji_models.hpp)
list(APPEND VEL_UI_QML
  ui/emoji/EmojiPicker.qml
  ui/emoji/StickerPicker.qml
  ui/emoji/EmojiSettings.qml
  ui/emoji/EmojiSettingsDialog.qml
  ui/emoji/EmojiNameDialog.qml)
list(APPEND VEL_UI_INCLUDE_DIRS ${CMAKE_CURRENT_LIST_DIR})
