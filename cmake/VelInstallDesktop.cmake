# Run by `cmake --install` (see VelInstall.cmake): writes the desktop entry
# for the installed program and places it and the icon, in the tree and for
# the user's desktop. Set by the caller: VEL_PACKAGING_DIR (the entry's
# template), VEL_ICON_FILE (the program's mark, 128 pixels square),
# VEL_DESKTOP_WORK_DIR (a folder of the build) and VEL_INSTALL_BIN;
# CMAKE_INSTALL_PREFIX is the install's prefix.

# One argument of an Exec key: in double quotes, with '"', '`', '$' and '\'
# escaped by a backslash and '%' doubled, then escaped once more as a string
# value of the key file (a backslash doubled).
function(_vel_desktop_exec_argument out argument)
  if(argument MATCHES "[\n\r\t]")
    message(FATAL_ERROR "The install prefix holds a control character: ${argument}")
  endif()
  set(value "${argument}")
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "`" "\\`" value "${value}")
  string(REPLACE "$" "\\$" value "${value}")
  string(REPLACE "%" "%%" value "${value}")
  set(value "\"${value}\"")
  string(REPLACE "\\" "\\\\" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The entry for the program under CMAKE_INSTALL_PREFIX, in the build's
# packaging folder; its path in `out`.
function(_vel_write_desktop_entry out)
  set(prefix "${CMAKE_INSTALL_PREFIX}")
  if(NOT IS_ABSOLUTE "${prefix}")
    get_filename_component(prefix "${prefix}" ABSOLUTE)
  endif()
  _vel_desktop_exec_argument(VEL_DESKTOP_EXEC "${prefix}/${VEL_INSTALL_BIN}/orvek_connect")
  set(entry "${VEL_DESKTOP_WORK_DIR}/veyra.desktop")
  configure_file("${VEL_PACKAGING_DIR}/veyra.desktop.in" "${entry}" @ONLY)
  set(${out} "${entry}" PARENT_SCOPE)
endfunction()

# Into the tree: where a system-wide prefix (/usr/local, a package) is
# already found by the desktop.
function(vel_install_desktop_tree)
  _vel_write_desktop_entry(entry)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${entry}")
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/128x128/apps"
       TYPE FILE FILES "${VEL_ICON_FILE}" RENAME veyra.png)
endfunction()

# For this user's desktop: the entry in $XDG_DATA_HOME/applications (the
# program for veyra:// links) and the icon in the user's hicolor theme. A
# staged install (DESTDIR, for a package) registers nothing. The desktop's
# own tools refresh their caches when they are installed; without them, or
# when they fail, the install still succeeds.
function(vel_install_desktop_user)
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    message(STATUS "Staged install: the desktop entry is not registered for this user")
    return()
  endif()
  set(data_home "$ENV{XDG_DATA_HOME}")
  if(NOT IS_ABSOLUTE "${data_home}")
    if("$ENV{HOME}" STREQUAL "")
      message(STATUS "No home folder: the desktop entry is not registered")
      return()
    endif()
    set(data_home "$ENV{HOME}/.local/share")
  endif()
  _vel_write_desktop_entry(entry)
  set(applications "${data_home}/applications")
  file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${entry}")
  file(INSTALL DESTINATION "${data_home}/icons/hicolor/128x128/apps" TYPE FILE
       FILES "${VEL_ICON_FILE}" RENAME veyra.png)

  find_program(_vel_update_desktop_database update-desktop-database)
  if(_vel_update_desktop_database)
    execute_process(COMMAND "${_vel_update_desktop_database}" -q "${applications}"
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
    if(NOT result EQUAL 0)
      message(STATUS "update-desktop-database did not succeed (${result}); ignored")
    endif()
  endif()
  find_program(_vel_xdg_mime xdg-mime)
  if(_vel_xdg_mime)
    execute_process(COMMAND "${_vel_xdg_mime}" default veyra.desktop x-scheme-handler/veyra
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
    if(NOT result EQUAL 0)
      message(STATUS "xdg-mime did not succeed (${result}); ignored")
    endif()
  endif()
endfunction()
