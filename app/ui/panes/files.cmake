# The panes of the shell: the chat pane, the member list, the home inbox,
# the user menu, the You page and the phone header.
set(VEL_UI_PANES_SOURCES)
set(VEL_UI_PANES_QML
  ui/panes/ChatPane.qml
  ui/panes/MemberList.qml
  ui/panes/HomeInbox.qml
  ui/panes/MeMenu.qml
  ui/panes/YouPage.qml
  ui/panes/PhoneHeader.qml)
set(VEL_UI_PANES_SINGLETONS)
