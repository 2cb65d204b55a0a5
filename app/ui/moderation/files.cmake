# A space's moderation: the roles and the role editor, a channel's settings,
# the bans, the audit log, and the bots and webhooks. The area's files join
# the module's lists here.
set(VEL_UI_MODERATION_DIR ${CMAKE_CURRENT_LIST_DIR})
list(APPEND VEL_UI_SOURCES
  ui/moderation/moderation_rules.cpp
  ui/moderation/moderation_rules.hpp
  ui/moderation/moderation_models.cpp
  ui/moderation/moderation_models.hpp)
set(VEL_UI_MODERATION_QML
  ui/moderation/ModTitle.qml
  ui/moderation/ModNote.qml
  ui/moderation/ModChoice.qml
  ui/moderation/ModCard.qml
  ui/moderation/ModDangerButton.qml
  ui/moderation/RolesTab.qml
  ui/moderation/RoleEditor.qml
  ui/moderation/ChannelSettingsDialog.qml
  ui/moderation/BansTab.qml
  ui/moderation/AuditLogTab.qml
  ui/moderation/BotsTab.qml
  ui/moderation/NewBotDialog.qml
  ui/moderation/NewWebhookDialog.qml
  ui/moderation/ShownSecretDialog.qml)
list(APPEND VEL_UI_QML ${VEL_UI_MODERATION_QML})
list(APPEND VEL_UI_INCLUDE_DIRS ${VEL_UI_MODERATION_DIR})
