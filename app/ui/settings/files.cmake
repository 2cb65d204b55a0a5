# The settings pages: appearance and mods, activity, desktop and
# notifications; and the first-run setup's pieces they share.
set(VEL_UI_SETTINGS_SOURCES
  ui/settings/appearance_model.cpp
  ui/settings/appearance_model.hpp
  ui/settings/activity_settings_model.cpp
  ui/settings/activity_settings_model.hpp)
set(VEL_UI_SETTINGS_QML
  ui/settings/ThemeCard.qml
  ui/settings/AccentSwatch.qml
  ui/settings/SettingsPage.qml
  ui/settings/SettingsHeading.qml
  ui/settings/AppearancePage.qml
  ui/settings/ModsTab.qml
  ui/settings/ModGuideDialog.qml
  ui/settings/ModEditorPage.qml
  ui/settings/SettingsSwitchRow.qml
  ui/settings/ActivitySettingsDialog.qml
  ui/settings/DesktopSettingsDialog.qml
  ui/settings/PushSettingsDialog.qml
  ui/settings/GameNameDialog.qml)
set(VEL_UI_SETTINGS_SINGLETONS)
