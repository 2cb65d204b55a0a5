// velcore's exports. Each one catches everything inside it: no exception or
// failure reaches the caller.
#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/bridge/dispatch.hpp"
#include "core/bridge/handle_pool.hpp"
#include "core/bridge/reply.hpp"
#include "core/bridge/table.hpp"
#include "core/bridge/velcore.h"

namespace vel::bridge {
namespace {

VelSyncReply to_sync_reply(BridgeWriter reply) {
  if (reply.size() > kMaxCodecLength)
    reply = encode_panic_reply("a reply of " + std::to_string(reply.size()) +
                               " bytes is too large to cross the bridge");
  const auto length = static_cast<std::int32_t>(reply.size());
  return VelSyncReply{reply.release(), length};
}

}  // namespace
}  // namespace vel::bridge

using namespace vel::bridge;

extern "C" {

VELCORE_API int32_t vbx_get_vel_content_hash(void) {
  return kContentHash;
}

VELCORE_API VEL_LETS_FORCED_UNWIND_THROUGH void vbx_pde_ffi_dispatcher_primary(
    int32_t func_id, int64_t port, uint8_t* ptr, int32_t capacity, int32_t len) {
  try {
    ArgumentBuffer arguments(ptr, capacity, len);
    dispatch_primary(func_id, port, arguments);
  } catch (abi::__forced_unwind&) {
    // The host's post function ends the calling thread: let it end.
    throw;
  } catch (...) {
    // Even the panic reply failed: nothing can be told to the caller.
  }
}

VELCORE_API VelSyncReply vbx_pde_ffi_dispatcher_sync(int32_t func_id, uint8_t* ptr,
                                                     int32_t capacity, int32_t len) {
  try {
    ArgumentBuffer arguments(ptr, capacity, len);
    return to_sync_reply(dispatch_sync(func_id, arguments));
  } catch (...) {
    return VelSyncReply{nullptr, 0};
  }
}

VELCORE_API void
vbxgen_messenger_vel_arc_increment_strong_count_VelOpaque_vantle_vel_bridgefor_generatedVelAutoOpaqueInnerMessengerApp(
    uintptr_t id) {
  try {
    if (!app_pool().retain(id))
      warn("velcore: a reference was added to the unknown object handle " + std::to_string(id));
  } catch (...) {
  }
}

VELCORE_API void
vbxgen_messenger_vel_arc_decrement_strong_count_VelOpaque_vantle_vel_bridgefor_generatedVelAutoOpaqueInnerMessengerApp(
    uintptr_t id) {
  try {
    if (!app_pool().release(id))
      warn("velcore: a reference was taken from the unknown object handle " + std::to_string(id));
  } catch (...) {
  }
}

VELCORE_API void vbx_tessel_fn_deliver_output(int32_t /*call_id*/, uint8_t* ptr, int32_t capacity,
                                              int32_t len) {
  // No core function waits for a UI callback: the result is let go.
  ArgumentBuffer arguments(ptr, capacity, len);
}

VELCORE_API uint8_t* vbx_vel_vec_u8_new(int32_t len) {
  return allocate_buffer(len);
}

VELCORE_API uint8_t* vbx_vel_vec_u8_resize(uint8_t* ptr, int32_t old_len, int32_t new_len) {
  return resize_buffer(ptr, old_len, new_len);
}

VELCORE_API void vbx_free_wire_sync_vel2tessel_sse(VelSyncReply reply) {
  std::free(reply.ptr);
}

VELCORE_API void store_tessel_post_cobject(VelPostFn post) {
  store_post_function(post);
}

VELCORE_API int64_t vbx_init_vbx_tessel_api_dl(void* data) {
  // Only the post function (stored separately) is ever used; the table is
  // checked for its version and otherwise left alone.
  const auto* table = static_cast<const VelApiTable*>(data);
  if (table == nullptr || table->major != 2)
    return -1;
  return 0;
}

VELCORE_API VelShutdownFn vbx_create_shutdown_callback(void) {
  try {
    return add_ui_context();
  } catch (...) {
    return nullptr;
  }
}

VELCORE_API void vbx_tessel_release_reply(void* /*isolate_data*/, void* peer) {
  release_reply(peer);
}

VELCORE_API void vbx_vel_release_reply(void* /*isolate_data*/, void* peer) {
  release_reply(peer);
}

}  // extern "C"
