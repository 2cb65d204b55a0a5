# Screens of other areas that the shell opens, standing in until they are
# built: each says plainly that it is not available yet.
set(VEL_UI_PLACEHOLDERS_SOURCES)
set(VEL_UI_PLACEHOLDERS_QML
  ui/placeholders/Screens.qml
  ui/placeholders/Placeholder.qml
  ui/placeholders/PlaceholderDialog.qml)
set(VEL_UI_PLACEHOLDERS_SINGLETONS ui/placeholders/Screens.qml)
