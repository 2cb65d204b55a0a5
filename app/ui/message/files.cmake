# One message of a conversation: the row with its marks, reply quote,
# reactions, thread chip and hover toolbar, the message's action sheet and
# what its actions do, the poll, event, game and link cards with the rules
# of what they show, and the stand-in of the attachment views; and what a
# row lays out of a message, bounded whatever it holds.
set(VEL_UI_MESSAGE_DIR ${CMAKE_CURRENT_LIST_DIR})
list(APPEND VEL_UI_SOURCES
  ui/message/card_rules.cpp
  ui/message/card_rules.hpp
  ui/message/link_card.cpp
  ui/message/link_card.hpp
  ui/message/message_commands.cpp
  ui/message/message_commands.hpp
  ui/message/message_format.cpp
  ui/message/message_format.hpp
  ui/message/row_bounds.cpp
  ui/message/row_bounds.hpp)
list(APPEND VEL_UI_QML
  ui/message/MessageRow.qml
  ui/message/MessageToolButton.qml
  ui/message/ThreadChip.qml
  ui/message/ReactionChip.qml
  ui/message/CustomEmoji.qml
  ui/message/MessageText.qml
  ui/message/FormattedText.qml
  ui/message/CodeBlock.qml
  ui/message/CardStandIn.qml
  ui/message/PollCard.qml
  ui/message/EventCard.qml
  ui/message/GameCard.qml
  ui/message/AttachmentView.qml
  ui/message/LinkCardView.qml
  ui/message/MessageSheet.qml
  ui/message/MessageSheetEntry.qml)
list(APPEND VEL_UI_INCLUDE_DIRS ${VEL_UI_MESSAGE_DIR})
