# The desktop entry that `cmake --install` writes: for prefixes with the
# characters the Exec key treats specially, the entry's Exec line, in the
# tree and in the user's data folder, and nothing for the user in a staged
# (DESTDIR) install. Run as `cmake -DWORK=<folder> -P desktop_entry_test.cmake`.
cmake_minimum_required(VERSION 3.25)

get_filename_component(_here "${CMAKE_CURRENT_LIST_FILE}" DIRECTORY)
get_filename_component(_source "${_here}/../.." ABSOLUTE)
set(VEL_PACKAGING_DIR "${_source}/packaging")
set(VEL_ICON_FILE "${_source}/app/ui/components/assets/logo.png")
set(VEL_INSTALL_BIN bin)
include("${_source}/cmake/VelInstallDesktop.cmake")

function(_check_entry file expected)
  file(STRINGS "${file}" lines REGEX "^Exec=")
  if(NOT lines STREQUAL "Exec=${expected}")
    message(SEND_ERROR "${file}: got '${lines}', expected 'Exec=${expected}'")
  endif()
endfunction()

# Each case: a folder name inside the prefix, and the Exec value it gives
# (the path in double quotes, '$', '`' and '"' behind a backslash that the
# key file doubles, '%' doubled).
set(_names "plain" "with space" "price$5" "tick`s" "quo\"te" "100%")
set(_execs
  "\"@/plain/bin/orvek_connect\" %u"
  "\"@/with space/bin/orvek_connect\" %u"
  "\"@/price\\\\$5/bin/orvek_connect\" %u"
  "\"@/tick\\\\`s/bin/orvek_connect\" %u"
  "\"@/quo\\\\\"te/bin/orvek_connect\" %u"
  "\"@/100%%/bin/orvek_connect\" %u")

file(REMOVE_RECURSE "${WORK}")
foreach(_name _exec IN ZIP_LISTS _names _execs)
  set(_case "${WORK}/${_name}")
  set(CMAKE_INSTALL_PREFIX "${_case}")
  set(VEL_DESKTOP_WORK_DIR "${_case}.work")
  set(ENV{XDG_DATA_HOME} "${_case}.data")
  set(ENV{DESTDIR} "")
  vel_install_desktop_tree()
  vel_install_desktop_user()
  string(REPLACE "@" "${WORK}" _expected "${_exec}")
  _check_entry("${_case}/share/applications/veyra.desktop" "${_expected}")
  _check_entry("${_case}.data/applications/veyra.desktop" "${_expected}")
  if(NOT EXISTS "${_case}.data/icons/hicolor/128x128/apps/veyra.png")
    message(SEND_ERROR "${_name}: no icon in the user's theme")
  endif()
endforeach()

# A staged install fills the staging folder and leaves the user's alone.
set(CMAKE_INSTALL_PREFIX "${WORK}/staged")
set(VEL_DESKTOP_WORK_DIR "${WORK}/staged.work")
set(ENV{XDG_DATA_HOME} "${WORK}/staged.data")
set(ENV{DESTDIR} "${WORK}/stage")
vel_install_desktop_tree()
vel_install_desktop_user()
_check_entry("${WORK}/stage${WORK}/staged/share/applications/veyra.desktop"
             "\"${WORK}/staged/bin/orvek_connect\" %u")
if(EXISTS "${WORK}/staged.data")
  message(SEND_ERROR "a staged install registered the entry for this user")
endif()
file(REMOVE_RECURSE "${WORK}")
