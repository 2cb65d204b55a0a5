# vel_unity_build(target batch)
#
# Compiles the target's sources `batch` to a unit, so that a header base they
# share is parsed once per unit. g++ takes the included sources for headers
# and would warn that their coroutine frames hold types of their anonymous
# namespaces, which is harmless here: every unit stays in one object.
function(vel_unity_build target batch)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()
