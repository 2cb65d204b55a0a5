# Lists the dynamic symbols that LIBRARY defines and fails unless they are
# exactly the bridge's C interface.
execute_process(COMMAND nm -D --defined-only --format=posix "${LIBRARY}"
                OUTPUT_VARIABLE _out RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" _lines "${_out}")
set(_names "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ ]+) ")
    list(APPEND _names "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT _names)
set(_expected
  store_tessel_post_cobject
  vbx_create_shutdown_callback
  vbx_free_wire_sync_vel2tessel_sse
  vbx_get_vel_content_hash
  vbx_init_vbx_tessel_api_dl
  vbx_pde_ffi_dispatcher_primary
  vbx_pde_ffi_dispatcher_sync
  vbx_tessel_fn_deliver_output
  vbx_tessel_release_reply
  vbx_vel_release_reply
  vbx_vel_vec_u8_new
  vbx_vel_vec_u8_resize
  vbxgen_messenger_vel_arc_decrement_strong_count_VelOpaque_vantle_vel_bridgefor_generatedVelAutoOpaqueInnerMessengerApp
  vbxgen_messenger_vel_arc_increment_strong_count_VelOpaque_vantle_vel_bridgefor_generatedVelAutoOpaqueInnerMessengerApp)
list(SORT _expected)
if(NOT _names STREQUAL _expected)
  message(FATAL_ERROR "velcore exports:\n  ${_names}\nexpected:\n  ${_expected}")
endif()
list(LENGTH _names _count)
message(STATUS "velcore exports exactly its ${_count} bridge functions")
