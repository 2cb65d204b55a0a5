# vel_add_gtest(NAME name LABEL label SOURCES src... [LIBS lib...] [TIMEOUT seconds])
#
# One GoogleTest executable. Every TEST in it becomes its own CTest test with
# the given label (wire, crypto, client, ...), so `ctest -L label` selects an
# area. TIMEOUT bounds each test (default 120 s) so a hang fails instead of
# stalling the run.
function(vel_add_gtest)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS")
  if(NOT ARG_NAME OR NOT ARG_LABEL OR NOT ARG_SOURCES)
    message(FATAL_ERROR "vel_add_gtest: NAME, LABEL and SOURCES are required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vel_add_gtest: unexpected arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()

  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  vel_target_warnings(${ARG_NAME})

  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
endfunction()
