# The conversation list, the moments screens and the group dialogs, with
# their view models. The area's files join the module's lists here.
set(VEL_UI_SOCIAL_DIR ${CMAKE_CURRENT_LIST_DIR})
list(APPEND VEL_UI_SOURCES
  ui/social/social_rules.cpp
  ui/social/social_rules.hpp
  ui/social/social_models.cpp
  ui/social/social_models.hpp)
list(APPEND VEL_UI_QML
  ui/social/Social.qml
  ui/social/SocialChecks.qml
  ui/social/ConversationList.qml
  ui/social/ConvTile.qml
  ui/social/GroupAvatar.qml
  ui/social/MomentsStrip.qml
  ui/social/MomentBubble.qml
  ui/social/MomentsPage.qml
  ui/social/MomentCard.qml
  ui/social/MomentViewer.qml
  ui/social/MomentBody.qml
  ui/social/ReactButton.qml
  ui/social/PostMomentDialog.qml
  ui/social/NewGroupDialog.qml
  ui/social/AddToGroupDialog.qml)
list(APPEND VEL_UI_SINGLETONS ui/social/Social.qml)
list(APPEND VEL_UI_INCLUDE_DIRS ${VEL_UI_SOCIAL_DIR})
