# vel_add_qttest(NAME name LABEL label SOURCES src... [LIBS lib...] [TIMEOUT seconds]
#                [ARGS arg...] [ENVIRONMENT VAR=value...] [OUTPUT_DIRECTORY dir]
#                [LAUNCHER cmd...] [NEEDS_TOOLS])
#
# One Qt Test (or Qt Quick Test) executable, registered as one CTest test
# with the given label (app, ui). It runs on the offscreen platform, so no
# display is needed. TIMEOUT bounds it (default 120 s); OUTPUT_DIRECTORY puts
# the executable where a program of the system would be (bin/), for tests
# that find files beside their program. LAUNCHER runs the test through a
# command (for example one that gives it a private session bus).
# NEEDS_TOOLS marks a test that needs programs of the system (a sound server,
# an X server, a tray host, ...): when one is missing it ends with 77
# (VEL_SKIP_MISSING_TOOL and VEL_QTEST_MAIN in tests/app/missing_tool.hpp, or
# its launcher), which CTest reports as skipped rather than passed.
function(vel_add_qttest)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "NEEDS_TOOLS;NO_TEST" "NAME;LABEL;TIMEOUT;OUTPUT_DIRECTORY"
                        "SOURCES;LIBS;ARGS;ENVIRONMENT;LAUNCHER")
  if(NOT ARG_NAME OR NOT ARG_LABEL OR NOT ARG_SOURCES)
    message(FATAL_ERROR "vel_add_qttest: NAME, LABEL and SOURCES are required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vel_add_qttest: unexpected arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()

  qt_add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} Qt6::Test)
  set_target_properties(${ARG_NAME} PROPERTIES AUTOMOC ON)
  target_compile_definitions(${ARG_NAME} PRIVATE QT_NO_KEYWORDS)
  vel_target_warnings(${ARG_NAME})
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}")
  endif()

  # NO_TEST: the caller adds the program's tests itself.
  if(ARG_NO_TEST)
    return()
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${ARG_NAME}> ${ARG_ARGS})
  set_tests_properties(${ARG_NAME} PROPERTIES
    LABELS ${ARG_LABEL}
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}")
  if(ARG_NEEDS_TOOLS)
    set_tests_properties(${ARG_NAME} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()
