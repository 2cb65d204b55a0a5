# The signed-in shell: layout by width, rail and top bar, spaces and their
# channels, the space menu.
set(VEL_UI_HOME_SOURCES
  ui/home/home_layout.cpp
  ui/home/home_layout.hpp
  ui/home/nav_counts.cpp
  ui/home/nav_counts.hpp
  ui/home/space_channel_model.cpp
  ui/home/space_channel_model.hpp
  ui/home/space_menu_model.cpp
  ui/home/space_menu_model.hpp)
set(VEL_UI_HOME_QML
  ui/home/HomeScreen.qml
  ui/home/CrossFade.qml
  ui/home/TopBar.qml
  ui/home/NavSidebar.qml
  ui/home/NavItem.qml
  ui/home/HomeIconButton.qml
  ui/home/HomeButton.qml
  ui/home/SpaceTree.qml
  ui/home/SpacesPage.qml
  ui/home/SpaceChannels.qml
  ui/home/ChannelRow.qml
  ui/home/DividerRow.qml
  ui/home/SpaceMenuButton.qml
  ui/home/LeaveServerDialog.qml
  ui/home/MomentsScreen.qml
  ui/home/PhoneTab.qml
  ui/home/HomeDialogs.qml)
set(VEL_UI_HOME_SINGLETONS ui/home/HomeDialogs.qml)
