# `cmake --install <build> --prefix <folder>`: the program as one folder of
# its own, which runs wherever it is put and which the updater replaces as a
# whole (its update archives hold exactly this tree):
#
#   bin/orvek_connect              the program
#   bin/data/App/                  the UI module (its QML is compiled in)
#   lib/libvelcore.so, libapp.so, libvel_codec.so
#   share/applications/veyra.desktop
#   share/icons/hicolor/128x128/apps/veyra.png (the mark the screens show)
#
# Every path between them is relative: the program opens ../lib/libapp.so
# and imports data/ beside itself, the app opens the core from ../lib beside
# the program and the codec beside its own library, and the module's plugin
# finds the app's library through its RUNPATH ($ORIGIN/../../../lib).
#
# The prefix must be a folder for the program alone (the updater renames it
# and keeps siblings beside it), for a user ~/.local/opt/veyra. Besides the
# tree, the component "desktop" registers the program with the user's
# desktop: the entry (with the veyra:// link scheme) and the icon go to
# $XDG_DATA_HOME (by default ~/.local/share), see VelInstallDesktop.cmake.
# The component "program" alone is the tree (`--component program`), what an
# update archive is made from.

set(VEL_INSTALL_BIN bin)
set(VEL_INSTALL_LIB lib)
set(VEL_INSTALL_MODULE bin/data/App)

install(TARGETS orvek_connect RUNTIME DESTINATION ${VEL_INSTALL_BIN} COMPONENT program)
install(TARGETS velcore app vel_codec
  LIBRARY DESTINATION ${VEL_INSTALL_LIB} COMPONENT program
  NAMELINK_SKIP)
install(TARGETS appplugin LIBRARY DESTINATION ${VEL_INSTALL_MODULE} COMPONENT program)
# The module's description beside its plugin; the QML files themselves are
# compiled into the app's library.
get_target_property(_vel_module_dir app QT_QML_MODULE_OUTPUT_DIRECTORY)
get_target_property(_vel_module_types app QT_QML_MODULE_TYPEINFO)
install(FILES "${_vel_module_dir}/qmldir" "${_vel_module_dir}/${_vel_module_types}"
  DESTINATION ${VEL_INSTALL_MODULE} COMPONENT program)

# The desktop entry names the installed program by its full path, known
# only when installing (`--prefix`): it is written then, into the tree and,
# for the user's desktop, into $XDG_DATA_HOME.
set(_vel_desktop_setup "
  set(VEL_PACKAGING_DIR \"${PROJECT_SOURCE_DIR}/packaging\")
  set(VEL_ICON_FILE \"${PROJECT_SOURCE_DIR}/app/ui/components/assets/logo.png\")
  set(VEL_DESKTOP_WORK_DIR \"${CMAKE_BINARY_DIR}/packaging\")
  set(VEL_INSTALL_BIN \"${VEL_INSTALL_BIN}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/VelInstallDesktop.cmake\")")
install(CODE "${_vel_desktop_setup}
  vel_install_desktop_tree()" COMPONENT program)
install(CODE "${_vel_desktop_setup}
  vel_install_desktop_user()" COMPONENT desktop)
