# vel_add_gtest(NAME name LABEL label SOURCES src... [LIBS lib...] [TIMEOUT seconds]
#               [PCH pch] [UNITY batch])
#
# One GoogleTest executable. Every TEST in it becomes its own CTest test with
# the given label (wire, crypto, client, ...), so `ctest -L label` selects an
# area. TIMEOUT bounds each test (default 120 s) so a hang fails instead of
# stalling the run. PCH names a precompiled header made by vel_add_test_pch()
# that the executable's sources then share. UNITY compiles the sources in
# batches of that many (0: all in one) as one translation unit each, so that
# what their headers make is compiled once per batch; the sources must then
# not define the same names in their anonymous namespaces, and a batch must
# stay well below 2 GiB of compiler memory.
#
# vel_add_test_library(NAME name SOURCES src... [LIBS lib...] [PCH pch])
#
# A static library of test support code (fixture bodies, helpers) compiled
# once for every test executable that links it. LIBS are public.
#
# vel_add_test_pch(NAME name HEADERS header... [LIBS lib...])
#
# A precompiled header for test targets: the headers (with <> for system
# ones) are parsed once, and every target that names it includes the result
# before its own sources. LIBS give the headers' include paths and
# definitions; a target that uses the header must have the same definitions
# for anything the headers look at (g++ refuses the header otherwise, which
# -Winvalid-pch turns into a warning, and VEL_WERROR into an error).
#
# VEL_TEST_PCH=OFF leaves the precompiled headers out: every source then
# includes what it uses by itself, which is how to check that it does.

option(VEL_TEST_PCH "Share precompiled headers among the test targets" ON)

# A precompiled header is only valid in compiles with the same code-model
# options, so its owner and its users are all compiled as position-independent
# executables' code (-fPIE), test libraries included.
function(_vel_test_pie target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${target} PRIVATE -fPIE)
endfunction()

function(_vel_use_test_pch target pch)
  # The ThreadSanitizer tree builds no test headers of its own.
  if(NOT pch OR NOT VEL_TEST_PCH OR VEL_TSAN)
    return()
  endif()
  if(NOT TARGET ${pch})
    message(FATAL_ERROR "${target}: no precompiled header ${pch} (vel_add_test_pch)")
  endif()
  target_precompile_headers(${target} REUSE_FROM ${pch})
endfunction()

function(vel_add_test_pch)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME" "HEADERS;LIBS")
  if(NOT ARG_NAME OR NOT ARG_HEADERS)
    message(FATAL_ERROR "vel_add_test_pch: NAME and HEADERS are required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vel_add_test_pch: unexpected arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT VEL_TEST_PCH)
    return()
  endif()
  # An object library that compiles nothing but the header itself.
  add_library(${ARG_NAME} OBJECT ${PROJECT_SOURCE_DIR}/cmake/vel_test_pch.cpp)
  _vel_test_pie(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  vel_target_warnings(${ARG_NAME})
  target_precompile_headers(${ARG_NAME} PRIVATE ${ARG_HEADERS})
endfunction()

function(vel_add_test_library)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME;PCH" "SOURCES;LIBS")
  if(NOT ARG_NAME OR NOT ARG_SOURCES)
    message(FATAL_ERROR "vel_add_test_library: NAME and SOURCES are required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vel_add_test_library: unexpected arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  _vel_test_pie(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LIBS} GTest::gtest GTest::gmock)
  vel_target_warnings(${ARG_NAME})
  _vel_use_test_pch(${ARG_NAME} "${ARG_PCH}")
endfunction()

function(vel_add_gtest)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME;LABEL;TIMEOUT;PCH;UNITY" "SOURCES;LIBS")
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
  _vel_use_test_pch(${ARG_NAME} "${ARG_PCH}")
  if(DEFINED ARG_UNITY)
    vel_unity_build(${ARG_NAME} ${ARG_UNITY})
  endif()

  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
endfunction()
