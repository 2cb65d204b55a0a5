/* A stand-in for the core library with the exports the bindings use: its
 * content hash is FAKE_CONTENT_HASH, argument buffers are plain malloc'd
 * storage, and the primary dispatcher only records what it was given, which
 * the tests read back through fake_last_call. Handle references are
 * counted. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/bridge/velcore.h"

#define FAKE_API __attribute__((visibility("default")))

static int32_t g_function;
static int64_t g_port;
static uint8_t* g_args;
static int32_t g_capacity;
static int32_t g_length;
static int32_t g_references;

FAKE_API int32_t vbx_get_vel_content_hash(void) {
  return FAKE_CONTENT_HASH;
}

FAKE_API void store_tessel_post_cobject(VelPostFn post) {
  (void)post;
}

FAKE_API uint8_t* vbx_vel_vec_u8_new(int32_t len) {
  return calloc((size_t)(len > 0 ? len : 1), 1);
}

FAKE_API uint8_t* vbx_vel_vec_u8_resize(uint8_t* ptr, int32_t old_len, int32_t new_len) {
  if (new_len == 0) {
    free(ptr);
    return calloc(1, 1);
  }
  uint8_t* grown = realloc(ptr, (size_t)new_len);
  if (grown != NULL && new_len > old_len)
    memset(grown + old_len, 0, (size_t)(new_len - old_len));
  return grown;
}

FAKE_API void vbx_pde_ffi_dispatcher_primary(int32_t func_id, int64_t port, uint8_t* ptr,
                                             int32_t capacity, int32_t len) {
  free(g_args);
  g_function = func_id;
  g_port = port;
  g_args = ptr;
  g_capacity = capacity;
  g_length = len;
}

FAKE_API void
vbxgen_messenger_vel_arc_increment_strong_count_VelOpaque_vantle_vel_bridgefor_generatedVelAutoOpaqueInnerMessengerApp(
    uintptr_t id) {
  (void)id;
  ++g_references;
}

FAKE_API void
vbxgen_messenger_vel_arc_decrement_strong_count_VelOpaque_vantle_vel_bridgefor_generatedVelAutoOpaqueInnerMessengerApp(
    uintptr_t id) {
  (void)id;
  --g_references;
}

/* The last call the primary dispatcher received. */
typedef struct FakeCall {
  int32_t function;
  int64_t port;
  const uint8_t* args;
  int32_t capacity;
  int32_t length;
  int32_t references;
} FakeCall;

FAKE_API FakeCall fake_last_call(void) {
  FakeCall call = {g_function, g_port, g_args, g_capacity, g_length, g_references};
  return call;
}
