# Shared dialogs: the text prompt, confirmations, add a space, new channel,
# and the styled controls they are made of.
set(VEL_UI_DIALOGS_SOURCES
  ui/dialogs/channel_draft.cpp
  ui/dialogs/channel_draft.hpp)
set(VEL_UI_DIALOGS_QML
  ui/dialogs/Dialogs.qml
  ui/dialogs/DialogFrame.qml
  ui/dialogs/DialogButton.qml
  ui/dialogs/DialogField.qml
  ui/dialogs/ChoiceChip.qml
  ui/dialogs/LabeledSwitch.qml
  ui/dialogs/BigOption.qml
  ui/dialogs/AskTextDialog.qml
  ui/dialogs/ConfirmDialog.qml
  ui/dialogs/AddServerDialog.qml
  ui/dialogs/CreateChannelDialog.qml)
set(VEL_UI_DIALOGS_SINGLETONS ui/dialogs/Dialogs.qml)
