# Shared dialogs: the text prompt, confirmations, add a space, new channel.
set(VEL_UI_DIALOGS_SOURCES)
set(VEL_UI_DIALOGS_QML
  ui/dialogs/Dialogs.qml)
set(VEL_UI_DIALOGS_SINGLETONS ui/dialogs/Dialogs.qml)
