/* velcore's exported C interface: what the UI (or any host) looks up in the
 * library. Every export catches what happens inside it; nothing unwinds into
 * the caller.
 *
 * A call: allocate the argument buffer with vbx_vel_vec_u8_new (and grow it
 * with vbx_vel_vec_u8_resize), write the arguments in the bridge codec, then
 * hand the buffer to a dispatcher, which owns it from then on. An
 * asynchronous call answers once, later, by a message posted to its port
 * through the stored post function; a synchronous call returns its reply,
 * which the caller frees with vbx_free_wire_sync_vel2tessel_sse. Every reply
 * opens with its action byte: 0 ok, 1 error, 2 stream closed, 3 panic. */
#ifndef VEL_CORE_BRIDGE_VELCORE_H
#define VEL_CORE_BRIDGE_VELCORE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define VELCORE_API __declspec(dllexport)
#else
#define VELCORE_API __attribute__((visibility("default")))
#endif

/* The reply of a synchronous call: exactly len bytes owned by the core. */
typedef struct VelSyncReply {
  uint8_t* ptr;
  int32_t len;
} VelSyncReply;

/* A message posted to one of the UI's ports.
 *   VEL_MESSAGE_BYTES:          data and length are valid during the post
 *                               call only (the empty reply, length 0);
 *   VEL_MESSAGE_EXTERNAL_BYTES: the storage passes to the receiver when the
 *                               post function returns true; the receiver
 *                               calls release(NULL, peer) once it no longer
 *                               needs the bytes. */
typedef enum VelMessageKind {
  VEL_MESSAGE_BYTES = 0,
  VEL_MESSAGE_EXTERNAL_BYTES = 1
} VelMessageKind;

typedef void (*VelReleaseFn)(void* isolate_data, void* peer);

typedef struct VelMessage {
  int32_t kind; /* a VelMessageKind */
  int64_t length;
  uint8_t* data;
  void* peer;
  VelReleaseFn release;
} VelMessage;

/* Posts a message to a port; true when the receiver took it. Called from any
 * thread. When it returns false the core frees the message itself. It may end
 * its thread (pthread_exit, a host runtime shutting down): the unwinding is
 * let through, and the message is then the receiver's. */
typedef bool (*VelPostFn)(int64_t port, VelMessage* message);

/* The native-interface table a UI engine hands over: its version and its
 * functions by name, ended by an entry whose name is NULL. */
typedef struct VelApiEntry {
  const char* name;
  void (*function)(void);
} VelApiEntry;

typedef struct VelApiTable {
  int32_t major;
  int32_t minor;
  const VelApiEntry* functions;
} VelApiTable;

typedef void (*VelShutdownFn)(void);

/* ---------------------------------------------------------- the program's */

/* The bridge definition's content hash, -665982243. */
VELCORE_API int32_t vbx_get_vel_content_hash(void);

/* Runs an asynchronous function (every number but the synchronous ones);
 * returns once the arguments are decoded and the call is queued. */
VELCORE_API void vbx_pde_ffi_dispatcher_primary(int32_t func_id, int64_t port, uint8_t* ptr,
                                                int32_t capacity, int32_t len);

/* Runs a synchronous function on the calling thread and returns its reply. */
VELCORE_API VelSyncReply vbx_pde_ffi_dispatcher_sync(int32_t func_id, uint8_t* ptr,
                                                     int32_t capacity, int32_t len);

/* One reference more, or less, on a core object's handle id. */
VELCORE_API void
vbxgen_messenger_vel_arc_increment_strong_count_VelOpaque_vantle_vel_bridgefor_generatedVelAutoOpaqueInnerMessengerApp(
    uintptr_t id);
VELCORE_API void
vbxgen_messenger_vel_arc_decrement_strong_count_VelOpaque_vantle_vel_bridgefor_generatedVelAutoOpaqueInnerMessengerApp(
    uintptr_t id);

/* The result of a UI-side callback. No core function takes one: the buffer
 * is freed and the call ignored. */
VELCORE_API void vbx_tessel_fn_deliver_output(int32_t call_id, uint8_t* ptr, int32_t capacity,
                                              int32_t len);

/* ------------------------------------------------------ the bridge's own */

/* len zeroed bytes; for 0 a placeholder that is not null. NULL for a
 * negative length or when memory runs out. */
VELCORE_API uint8_t* vbx_vel_vec_u8_new(int32_t len);

/* Resizes a buffer from vbx_vel_vec_u8_new or an earlier resize, keeping the
 * contents and zeroing new bytes; the old address is no longer valid. NULL
 * (and the old buffer unchanged) for a negative length or when memory runs
 * out. */
VELCORE_API uint8_t* vbx_vel_vec_u8_resize(uint8_t* ptr, int32_t old_len, int32_t new_len);

/* Frees a synchronous reply. */
VELCORE_API void vbx_free_wire_sync_vel2tessel_sse(VelSyncReply reply);

/* Stores the function that posts replies; every later reply goes through it. */
VELCORE_API void store_tessel_post_cobject(VelPostFn post);

/* Takes the engine's native-interface table: 0, or -1 when the table is
 * missing or its major version is not 2. */
VELCORE_API int64_t vbx_init_vbx_tessel_api_dl(void* data);

/* Counts one more live UI context and returns the routine that it runs when
 * it shuts down. Once every context has shut down, replies are freed instead
 * of posted, until a post function is stored again; the routine that counts
 * off the last context returns only when no post is running any more (a post
 * on its own thread excepted), so none runs after it. */
VELCORE_API VelShutdownFn vbx_create_shutdown_callback(void);

/* Frees the storage of a posted reply (the release routine of every
 * VEL_MESSAGE_EXTERNAL_BYTES message); exported under two names. */
VELCORE_API void vbx_tessel_release_reply(void* isolate_data, void* peer);
VELCORE_API void vbx_vel_release_reply(void* isolate_data, void* peer);

#ifdef __cplusplus
}
#endif

#endif /* VEL_CORE_BRIDGE_VELCORE_H */
