# Shared view components: error texts, toasts, time labels, avatars, icons,
# badges.
set(VEL_UI_COMPONENTS_SOURCES
  ui/components/busy_flag.cpp
  ui/components/busy_flag.hpp
  ui/components/icon_glyph.cpp
  ui/components/icon_glyph.hpp
  ui/components/media_picture.cpp
  ui/components/media_picture.hpp
  ui/components/person_view.cpp
  ui/components/person_view.hpp
  ui/components/ui_text.cpp
  ui/components/ui_text.hpp)
set(VEL_UI_COMPONENTS_QML
  ui/components/Ui.qml
  ui/components/ToastHost.qml
  ui/components/Icon.qml
  ui/components/MediaImage.qml
  ui/components/UserAvatar.qml
  ui/components/UserName.qml
  ui/components/StatusDot.qml
  ui/components/ServerIcon.qml
  ui/components/SpaceIcon.qml
  ui/components/CountBadge.qml
  ui/components/TagBadge.qml
  ui/components/AppMark.qml
  ui/components/Dots.qml
  ui/components/FocusRing.qml
  ui/components/SectionLabel.qml
  ui/components/SidebarTile.qml
  ui/components/EmptyState.qml
  ui/components/PlainToolTip.qml
  ui/components/FieldHint.qml)
set(VEL_UI_COMPONENTS_SINGLETONS ui/components/Ui.qml)
# Files of the module besides QML, each with its path in the module.
set(VEL_UI_COMPONENTS_RESOURCES ui/components/assets/logo.png)
set_source_files_properties(ui/components/assets/logo.png PROPERTIES
  QT_RESOURCE_ALIAS "assets/logo.png")
