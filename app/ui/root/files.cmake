# The root screen (restore, routing, sign-out) and the login screen.
set(VEL_UI_ROOT_SOURCES)
set(VEL_UI_ROOT_QML
  ui/root/MessengerRoot.qml)
set(VEL_UI_ROOT_SINGLETONS)
