# The panes of the shell: the chat pane, the member list, the home inbox,
# the user menu, the You page and the phone header, with their view models.
set(VEL_UI_PANES_SOURCES
  ui/panes/row_model.cpp
  ui/panes/row_model.hpp
  ui/panes/chat_header_model.cpp
  ui/panes/chat_header_model.hpp
  ui/panes/member_sections.cpp
  ui/panes/member_sections.hpp
  ui/panes/inbox_model.cpp
  ui/panes/inbox_model.hpp
  ui/panes/me_menu_model.cpp
  ui/panes/me_menu_model.hpp)
set(VEL_UI_PANES_QML
  ui/panes/ChatPane.qml
  ui/panes/MemberList.qml
  ui/panes/HomeInbox.qml
  ui/panes/MeMenu.qml
  ui/panes/YouPage.qml
  ui/panes/PhoneHeader.qml
  ui/panes/HeaderButton.qml
  ui/panes/InboxRow.qml
  ui/panes/InboxSection.qml
  ui/panes/PaneDialogs.qml)
set(VEL_UI_PANES_SINGLETONS ui/panes/PaneDialogs.qml)
