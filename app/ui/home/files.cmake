# The signed-in shell: layout by width, rail and top bar, spaces and their
# channels, the space menu.
set(VEL_UI_HOME_SOURCES)
set(VEL_UI_HOME_QML
  ui/home/HomeScreen.qml
  ui/home/SpaceMenuButton.qml
  ui/home/HomeDialogs.qml)
set(VEL_UI_HOME_SINGLETONS ui/home/HomeDialogs.qml)
