# vel_add_fuzzer(NAME name SOURCES src... [LIBS lib...] [CORPUS dir] [DICT file] [SECONDS n]
#                [MAX_LEN bytes])
#
# One libFuzzer target (defines LLVMFuzzerTestOneInput), registered as a CTest
# test labelled "fuzz" that fuzzes for a bounded time (SECONDS, default
# VEL_FUZZ_SECONDS). CORPUS is a folder of seed inputs in the source tree; it
# is only read: new inputs go to a working folder in the build tree. DICT is
# a libFuzzer dictionary. MAX_LEN is the longest input libFuzzer makes (by
# default the longest seed, at least 4096 bytes).
# Only available when VEL_FUZZ is ON.
function(vel_add_fuzzer)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME;CORPUS;DICT;SECONDS;MAX_LEN" "SOURCES;LIBS")
  if(NOT ARG_NAME OR NOT ARG_SOURCES)
    message(FATAL_ERROR "vel_add_fuzzer: NAME and SOURCES are required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vel_add_fuzzer: unexpected arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS ${VEL_FUZZ_SECONDS})
  endif()

  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  vel_target_warnings(${ARG_NAME})

  set(_work "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.corpus")
  file(MAKE_DIRECTORY "${_work}")
  set(_dirs "${_work}")
  if(ARG_CORPUS)
    get_filename_component(_seeds "${ARG_CORPUS}" ABSOLUTE)
    list(APPEND _dirs "${_seeds}")
  endif()

  set(_dict "")
  if(ARG_DICT)
    set(_dict "-dict=${ARG_DICT}")
  endif()

  set(_max_len "")
  if(ARG_MAX_LEN)
    set(_max_len "-max_len=${ARG_MAX_LEN}")
  endif()

  # The first folder is the working corpus (libFuzzer adds new inputs there);
  # seed folders after it are only read.
  add_test(NAME ${ARG_NAME}
    COMMAND $<TARGET_FILE:${ARG_NAME}> -max_total_time=${ARG_SECONDS} -timeout=10
            -rss_limit_mb=2048 -malloc_limit_mb=256 -print_final_stats=1 ${_dict} ${_max_len} ${_dirs})
  math(EXPR _timeout "${ARG_SECONDS} + 60")
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS fuzz TIMEOUT ${_timeout})
endfunction()
