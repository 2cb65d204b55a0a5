# Warning flags for Veyra's own targets. Imported and third-party targets never
# get them, so VEL_WERROR only judges our code.
function(vel_target_warnings target)
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    set(_scope INTERFACE)
  else()
    set(_scope PRIVATE)
  endif()
  target_compile_options(${target} ${_scope} -Wall -Wextra -Wpedantic)
  if(VEL_WERROR)
    target_compile_options(${target} ${_scope} -Werror)
  endif()
endfunction()
