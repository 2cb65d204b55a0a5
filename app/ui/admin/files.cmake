# The site admin panel: the overview with its figures, hourly chart and
# nodes, and the searches of the site's people and servers, with their view
# models. The area's files join the module's lists here.
set(VEL_UI_ADMIN_DIR ${CMAKE_CURRENT_LIST_DIR})
list(APPEND VEL_UI_SOURCES
  ui/admin/admin_rules.cpp
  ui/admin/admin_rules.hpp
  ui/admin/admin_models.cpp
  ui/admin/admin_models.hpp
  ui/admin/hour_chart.cpp
  ui/admin/hour_chart.hpp)
set(VEL_UI_ADMIN_QML
  ui/admin/AdminPanel.qml
  ui/admin/AdminCard.qml
  ui/admin/AdminOverviewTab.qml
  ui/admin/AdminPeopleTab.qml
  ui/admin/AdminServersTab.qml
  ui/admin/AdminTabButton.qml
  ui/admin/AdminBanDialog.qml)
list(APPEND VEL_UI_QML ${VEL_UI_ADMIN_QML})
list(APPEND VEL_UI_INCLUDE_DIRS ${VEL_UI_ADMIN_DIR})
