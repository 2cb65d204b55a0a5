# A space's administration and its doors: the settings screen with its
# tabs (the overview and the Explore listing, the members, the invites),
# the "Join a space" dialog and the Explore page. The area's files join the
# module's lists here.
set(VEL_UI_SPACE_DIR ${CMAKE_CURRENT_LIST_DIR})
list(APPEND VEL_UI_SOURCES
  ui/space/space_async.hpp
  ui/space/space_rules.cpp
  ui/space/space_rules.hpp
  ui/space/server_settings_model.cpp
  ui/space/server_settings_model.hpp
  ui/space/invites_model.cpp
  ui/space/invites_model.hpp
  ui/space/space_members_model.cpp
  ui/space/space_members_model.hpp
  ui/space/explore_model.cpp
  ui/space/explore_model.hpp)
set(VEL_UI_SPACE_QML
  ui/space/ServerSettingsScreen.qml
  ui/space/ServerSettings.qml
  ui/space/SettingsTabEntry.qml
  ui/space/SettingsStandIn.qml
  ui/space/TabHeading.qml
  ui/space/SettingsButton.qml
  ui/space/ServerOverviewTab.qml
  ui/space/DirectoryListing.qml
  ui/space/DeleteServerDialog.qml
  ui/space/SpaceMembersTab.qml
  ui/space/InvitesTab.qml
  ui/space/LimitedInvites.qml
  ui/space/NewInviteDialog.qml
  ui/space/JoinSpaceDialog.qml
  ui/space/ExploreScreen.qml)
list(APPEND VEL_UI_QML ${VEL_UI_SPACE_QML})
list(APPEND VEL_UI_INCLUDE_DIRS ${VEL_UI_SPACE_DIR})
