# The screens: C++ view models (every decision a screen makes) and the QML
# that lays them out. Each area lists its own files; app/CMakeLists.txt adds
# them to the app library and its QML module.
set(VEL_UI_DIR ${CMAKE_CURRENT_LIST_DIR})
include(${VEL_UI_DIR}/components/files.cmake)
include(${VEL_UI_DIR}/dialogs/files.cmake)
include(${VEL_UI_DIR}/root/files.cmake)
include(${VEL_UI_DIR}/home/files.cmake)
include(${VEL_UI_DIR}/panes/files.cmake)
include(${VEL_UI_DIR}/placeholders/files.cmake)
include(${VEL_UI_DIR}/composer/files.cmake)
include(${VEL_UI_DIR}/chat/files.cmake)
include(${VEL_UI_DIR}/settings/files.cmake)
include(${VEL_UI_DIR}/calls/files.cmake)

set(VEL_UI_SOURCES
  ${VEL_UI_COMPONENTS_SOURCES} ${VEL_UI_DIALOGS_SOURCES} ${VEL_UI_ROOT_SOURCES}
  ${VEL_UI_HOME_SOURCES} ${VEL_UI_PANES_SOURCES} ${VEL_UI_PLACEHOLDERS_SOURCES}
  ${VEL_UI_COMPOSER_SOURCES} ${VEL_UI_CHAT_SOURCES}
  ${VEL_UI_SETTINGS_SOURCES}
  ${VEL_UI_CALLS_SOURCES})
set(VEL_UI_QML
  ${VEL_UI_COMPONENTS_QML} ${VEL_UI_DIALOGS_QML} ${VEL_UI_ROOT_QML}
  ${VEL_UI_HOME_QML} ${VEL_UI_PANES_QML} ${VEL_UI_PLACEHOLDERS_QML}
  ${VEL_UI_COMPOSER_QML} ${VEL_UI_CHAT_QML}
  ${VEL_UI_SETTINGS_QML}
  ${VEL_UI_CALLS_QML})
set(VEL_UI_SINGLETONS
  ${VEL_UI_COMPONENTS_SINGLETONS} ${VEL_UI_DIALOGS_SINGLETONS} ${VEL_UI_ROOT_SINGLETONS}
  ${VEL_UI_HOME_SINGLETONS} ${VEL_UI_PANES_SINGLETONS} ${VEL_UI_PLACEHOLDERS_SINGLETONS}
  ${VEL_UI_COMPOSER_SINGLETONS} ${VEL_UI_CHAT_SINGLETONS}
  ${VEL_UI_SETTINGS_SINGLETONS}
  ${VEL_UI_CALLS_SINGLETONS})
# Files of the module besides QML (pictures), each aliased to its path in
# the module by its area.
set(VEL_UI_RESOURCES ${VEL_UI_COMPONENTS_RESOURCES})
# The folders whose headers hold registered types (the type registration
# includes them by their bare names).
set(VEL_UI_INCLUDE_DIRS
  ${VEL_UI_DIR}/components ${VEL_UI_DIR}/dialogs ${VEL_UI_DIR}/root ${VEL_UI_DIR}/home
  ${VEL_UI_DIR}/panes ${VEL_UI_DIR}/placeholders ${VEL_UI_DIR}/composer ${VEL_UI_DIR}/chat
  ${VEL_UI_DIR}/settings
  ${VEL_UI_DIR}/calls)
include(${VEL_UI_DIR}/message/files.cmake)
include(${VEL_UI_DIR}/tools/files.cmake)
include(${VEL_UI_DIR}/people/files.cmake)
include(${VEL_UI_DIR}/emoji/files.cmake)
include(${VEL_UI_DIR}/space/files.cmake)
include(${VEL_UI_DIR}/social/files.cmake)
include(${VEL_UI_DIR}/attach/files.cmake)
include(${VEL_UI_DIR}/moderation/files.cmake)
include(${VEL_UI_DIR}/admin/files.cmake)
# Every screen's QML file sits at the module's root in the resources (the
# folders only order the sources), so the files see each other. The
# module's C++ types still need `import App` in each file; a singleton of
# the module makes the module's components when first asked for (a static
# one would make the module load itself).
foreach(_qml IN LISTS VEL_UI_QML)
  get_filename_component(_name "${_qml}" NAME)
  set_source_files_properties(${_qml} PROPERTIES QT_RESOURCE_ALIAS "${_name}")
endforeach()
