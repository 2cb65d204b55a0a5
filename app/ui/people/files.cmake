# The people screens: the friends page and privacy dialog, the profile card
# with its moderation dialogs, the blocked list, the friend QR code, the
# leaderboard, the profile editor and the activity views, with their view
# models. The area's files join the module's lists here.
set(VEL_UI_PEOPLE_DIR ${CMAKE_CURRENT_LIST_DIR})
list(APPEND VEL_UI_SOURCES
  ui/people/people_rules.cpp
  ui/people/people_rules.hpp
  ui/people/friends_model.cpp
  ui/people/friends_model.hpp
  ui/people/profile_card_model.cpp
  ui/people/profile_card_model.hpp
  ui/people/profile_editor_model.cpp
  ui/people/profile_editor_model.hpp
  ui/people/picture_file.cpp
  ui/people/picture_file.hpp
  ui/people/qr_code.cpp
  ui/people/qr_code.hpp
  ui/people/activity_view.cpp
  ui/people/activity_view.hpp)
list(APPEND VEL_UI_QML
  ui/people/People.qml
  ui/people/PeopleSheet.qml
  ui/people/PeopleIconButton.qml
  ui/people/PeopleMenu.qml
  ui/people/PeopleLabel.qml
  ui/people/FriendsPage.qml
  ui/people/FriendRow.qml
  ui/people/PrivacyDialog.qml
  ui/people/ProfileCard.qml
  ui/people/RoleChip.qml
  ui/people/FriendButton.qml
  ui/people/LevelLine.qml
  ui/people/TimeoutDialog.qml
  ui/people/BanDialog.qml
  ui/people/BlockedSheet.qml
  ui/people/MyQrDialog.qml
  ui/people/LeaderboardSheet.qml
  ui/people/ProfileEditor.qml
  ui/people/ActivityCard.qml
  ui/people/ActivityLine.qml)
list(APPEND VEL_UI_SINGLETONS ui/people/People.qml)
list(APPEND VEL_UI_INCLUDE_DIRS ${VEL_UI_PEOPLE_DIR})
