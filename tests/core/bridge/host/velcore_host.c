/* A host of velcore that knows only its C interface: it opens the library by
 * path, installs a post function and drives whole sessions against a
 * development server, as the UI does.
 *
 *   velcore_host LIBRARY WS_URL
 *
 * Exits 0 when every step answered as expected. Every wait is bounded. */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "core/bridge/velcore.h"

enum { WAIT_SECONDS = 30 };

/* Function numbers of the bridge definition used here. */
enum {
  FN_CREATE_CHANNEL = 25,
  FN_CREATE_INVITE = 27,
  FN_CREATE_SERVER = 30,
  FN_DM_HISTORY = 43,
  FN_EVENTS = 47,
  FN_HANDLE = 50,
  FN_IS_CONNECTED = 55,
  FN_JOIN_INVITE = 56,
  FN_KEYS_CURRENT = 58,
  FN_REGISTER = 75,
  FN_RESTORE = 82,
  FN_SAVE = 84,
  FN_SEND_CHANNEL = 87,
  FN_SEND_DM = 88,
  FN_USER_ID = 113,
  FN_DETECT_ACTIVITY = 120,
  FN_INIT_APP = 122,
};

static int g_failures = 0;

static void fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fputs("velcore_host: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  ++g_failures;
}

static void die(const char* what) {
  fprintf(stderr, "velcore_host: %s\n", what);
  exit(2);
}

/* ------------------------------------------------------------ the exports */

static int32_t (*content_hash)(void);
static void (*dispatch_primary)(int32_t, int64_t, uint8_t*, int32_t, int32_t);
static VelSyncReply (*dispatch_sync)(int32_t, uint8_t*, int32_t, int32_t);
static void (*handle_increment)(uintptr_t);
static void (*handle_decrement)(uintptr_t);
static uint8_t* (*vec_new)(int32_t);
static void (*free_sync)(VelSyncReply);
static void (*store_post)(VelPostFn);
static int64_t (*init_api)(void*);
static VelShutdownFn (*create_shutdown)(void);

static void* look_up(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == NULL) {
    fprintf(stderr, "velcore_host: %s is not exported\n", name);
    exit(2);
  }
  return symbol;
}

#define LOOK_UP(var, name) *(void**)(&(var)) = look_up(library, name)

static void open_library(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "velcore_host: %s\n", dlerror());
    exit(2);
  }
  LOOK_UP(content_hash, "vbx_get_vel_content_hash");
  LOOK_UP(dispatch_primary, "vbx_pde_ffi_dispatcher_primary");
  LOOK_UP(dispatch_sync, "vbx_pde_ffi_dispatcher_sync");
  LOOK_UP(handle_increment,
          "vbxgen_messenger_vel_arc_increment_strong_count_VelOpaque_vantle_vel_"
          "bridgefor_generatedVelAutoOpaqueInnerMessengerApp");
  LOOK_UP(handle_decrement,
          "vbxgen_messenger_vel_arc_decrement_strong_count_VelOpaque_vantle_vel_"
          "bridgefor_generatedVelAutoOpaqueInnerMessengerApp");
  LOOK_UP(vec_new, "vbx_vel_vec_u8_new");
  LOOK_UP(free_sync, "vbx_free_wire_sync_vel2tessel_sse");
  LOOK_UP(store_post, "store_tessel_post_cobject");
  LOOK_UP(init_api, "vbx_init_vbx_tessel_api_dl");
  LOOK_UP(create_shutdown, "vbx_create_shutdown_callback");
  /* The library stays open: its runtimes live until the process ends. */
}

/* -------------------------------------------------------------- messages */

typedef struct Msg {
  int64_t port;
  uint8_t* data;
  size_t len;
  struct Msg* next;
} Msg;

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_arrived = PTHREAD_COND_INITIALIZER;
static Msg* g_head = NULL;
static Msg** g_tail = &g_head;

static bool post(int64_t port, VelMessage* message) {
  Msg* m = calloc(1, sizeof *m);
  if (m == NULL)
    return false;
  m->port = port;
  m->len = (size_t)message->length;
  m->data = malloc(m->len > 0 ? m->len : 1);
  if (m->data == NULL) {
    free(m);
    return false;
  }
  if (m->len > 0)
    memcpy(m->data, message->data, m->len);
  /* Accepted: the storage is ours, and given back at once. */
  if (message->kind == VEL_MESSAGE_EXTERNAL_BYTES)
    message->release(NULL, message->peer);
  pthread_mutex_lock(&g_mutex);
  *g_tail = m;
  g_tail = &m->next;
  pthread_cond_broadcast(&g_arrived);
  pthread_mutex_unlock(&g_mutex);
  return true;
}

static void free_msg(Msg* m) {
  if (m != NULL) {
    free(m->data);
    free(m);
  }
}

/* The next message of a port, or NULL when none came in time. */
static Msg* next_msg(int64_t port) {
  struct timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += WAIT_SECONDS;
  pthread_mutex_lock(&g_mutex);
  for (;;) {
    for (Msg** at = &g_head; *at != NULL; at = &(*at)->next) {
      if ((*at)->port == port) {
        Msg* m = *at;
        *at = m->next;
        if (g_tail == &m->next)
          g_tail = at;
        m->next = NULL;
        pthread_mutex_unlock(&g_mutex);
        return m;
      }
    }
    if (pthread_cond_timedwait(&g_arrived, &g_mutex, &deadline) == ETIMEDOUT) {
      pthread_mutex_unlock(&g_mutex);
      return NULL;
    }
  }
}

/* --------------------------------------------------------- the codec */

typedef struct Buf {
  uint8_t* data;
  size_t len;
  size_t cap;
} Buf;

static void put(Buf* b, const void* bytes, size_t n) {
  if (b->len + n > b->cap) {
    size_t cap = b->cap ? b->cap * 2 : 64;
    while (cap < b->len + n)
      cap *= 2;
    uint8_t* grown = realloc(b->data, cap);
    if (grown == NULL)
      die("out of memory");
    b->data = grown;
    b->cap = cap;
  }
  if (n > 0)
    memcpy(b->data + b->len, bytes, n);
  b->len += n;
}
static void put_u8(Buf* b, uint8_t v) {
  put(b, &v, 1);
}
static void put_le(Buf* b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i)
    put_u8(b, (uint8_t)(v >> (8 * i)));
}
static void put_i32(Buf* b, int32_t v) {
  put_le(b, (uint32_t)v, 4);
}
static void put_i64(Buf* b, int64_t v) {
  put_le(b, (uint64_t)v, 8);
}
static void put_bytes(Buf* b, const uint8_t* bytes, size_t n) {
  put_i32(b, (int32_t)n);
  put(b, bytes, n);
}
static void put_str(Buf* b, const char* s) {
  put_bytes(b, (const uint8_t*)s, strlen(s));
}
static void buf_free(Buf* b) {
  free(b->data);
  b->data = NULL;
  b->len = b->cap = 0;
}

typedef struct Rd {
  const uint8_t* p;
  size_t len;
  size_t pos;
  bool ok;
} Rd;

static Rd reader(const Msg* m) {
  Rd r = {m ? m->data : NULL, m ? m->len : 0, 0, m != NULL};
  return r;
}
static uint64_t get_le(Rd* r, int n) {
  if (!r->ok || r->len - r->pos < (size_t)n) {
    r->ok = false;
    return 0;
  }
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i)
    v = (v << 8) | r->p[r->pos + (size_t)i];
  r->pos += (size_t)n;
  return v;
}
static uint8_t get_u8(Rd* r) {
  return (uint8_t)get_le(r, 1);
}
static int32_t get_i32(Rd* r) {
  return (int32_t)(uint32_t)get_le(r, 4);
}
static int64_t get_i64(Rd* r) {
  return (int64_t)get_le(r, 8);
}
/* A codec string as a NUL-terminated copy (the caller frees it). */
static char* get_str(Rd* r, size_t* length) {
  const int32_t n = get_i32(r);
  if (!r->ok || n < 0 || r->len - r->pos < (size_t)n) {
    r->ok = false;
    return NULL;
  }
  char* s = malloc((size_t)n + 1);
  if (s == NULL)
    die("out of memory");
  memcpy(s, r->p + r->pos, (size_t)n);
  s[n] = '\0';
  r->pos += (size_t)n;
  if (length != NULL)
    *length = (size_t)n;
  return s;
}

/* ------------------------------------------------------------------ calls */

static int64_t g_next_port = 1;

/* An asynchronous call and its one reply (NULL when none came in time). */
static Msg* call_async(int32_t function, const Buf* args) {
  const int64_t port = g_next_port++;
  uint8_t* buffer = vec_new((int32_t)args->len);
  if (args->len > 0)
    memcpy(buffer, args->data, args->len);
  dispatch_primary(function, port, buffer, (int32_t)args->len, (int32_t)args->len);
  Msg* reply = next_msg(port);
  if (reply == NULL)
    fail("function %d: no reply within %d s", function, WAIT_SECONDS);
  return reply;
}

static Msg* call_sync(int32_t function, const Buf* args) {
  uint8_t* buffer = vec_new((int32_t)args->len);
  if (args->len > 0)
    memcpy(buffer, args->data, args->len);
  VelSyncReply r = dispatch_sync(function, buffer, (int32_t)args->len, (int32_t)args->len);
  Msg* m = calloc(1, sizeof *m);
  if (m == NULL)
    die("out of memory");
  m->len = (size_t)r.len;
  m->data = malloc(m->len > 0 ? m->len : 1);
  if (m->data == NULL)
    die("out of memory");
  if (m->len > 0)
    memcpy(m->data, r.ptr, m->len);
  free_sync(r);
  return m;
}

/* Arguments that start with an object's handle: the caller adds the
 * reference that the call gives back when it ends. */
static Buf with_handle(uint64_t id) {
  Buf b = {0};
  handle_increment((uintptr_t)id);
  put_le(&b, id, 8);
  return b;
}

/* The text of an error (1) or panic (3) reply, without its stack trace, as
 * the UI shows it; NULL for other replies. */
static char* reply_text(const Msg* reply) {
  if (reply == NULL || reply->len < 5 || (reply->data[0] != 1 && reply->data[0] != 3))
    return NULL;
  Rd r = reader(reply);
  get_u8(&r);
  char* text = get_str(&r, NULL);
  char* trace = text ? strstr(text, "\n\nStack backtrace") : NULL;
  if (trace != NULL)
    *trace = '\0';
  return text;
}

/* The action byte of a reply; prints an error or panic reply's text. */
static int action_of(const char* what, const Msg* reply, int expected) {
  if (reply == NULL || reply->len == 0) {
    fail("%s: empty reply", what);
    return -1;
  }
  const int action = reply->data[0];
  if (action != expected) {
    char* text = reply_text(reply);
    fail("%s: action %d, expected %d%s%s", what, action, expected, text ? ": " : "",
         text ? text : "");
    free(text);
  }
  return action;
}

/* A new object's handle from an ok reply: id, then the size hint 144; a
 * restored object's reply then carries whether its message cache was lost. */
static uint64_t new_object_with(const char* what, Msg* reply, int* cache_lost) {
  uint64_t id = 0;
  if (action_of(what, reply, 0) == 0) {
    Rd r = reader(reply);
    get_u8(&r);
    id = get_le(&r, 8);
    const int32_t hint = get_i32(&r);
    if (cache_lost != NULL)
      *cache_lost = get_u8(&r);
    if (!r.ok || r.pos != r.len || id == 0 || hint != 144)
      fail("%s: not a handle reply", what);
  }
  free_msg(reply);
  return id;
}

static uint64_t new_object(const char* what, Msg* reply) {
  return new_object_with(what, reply, NULL);
}

static uint64_t register_user(const char* url, const char* handle) {
  Buf args = {0};
  put_str(&args, url);
  put_str(&args, handle);
  Msg* reply = call_async(FN_REGISTER, &args);
  buf_free(&args);
  return new_object(handle, reply);
}

static int64_t user_id_of(uint64_t app) {
  Buf args = with_handle(app);
  Msg* reply = call_sync(FN_USER_ID, &args);
  buf_free(&args);
  int64_t id = 0;
  if (action_of("user_id", reply, 0) == 0) {
    Rd r = reader(reply);
    get_u8(&r);
    id = get_i64(&r);
    if (!r.ok || r.pos != r.len)
      fail("user_id: bad reply");
  }
  free_msg(reply);
  return id;
}

static void expect_text_reply(const char* what, Msg* reply, const char* text) {
  if (action_of(what, reply, 0) == 0) {
    Rd r = reader(reply);
    get_u8(&r);
    char* got = get_str(&r, NULL);
    if (!r.ok || r.pos != r.len || got == NULL || strcmp(got, text) != 0)
      fail("%s: \"%s\", expected \"%s\"", what, got ? got : "", text);
    free(got);
  }
  free_msg(reply);
}

static void expect_unit(const char* what, Msg* reply) {
  if (action_of(what, reply, 0) == 0 && reply->len != 1)
    fail("%s: %zu bytes, expected the action byte alone", what, reply->len);
  free_msg(reply);
}

/* Opens the event stream of an object on a port of its own. */
static void open_events(uint64_t app, int64_t stream_port) {
  char sink[32];
  snprintf(sink, sizeof sink, "%lld", (long long)stream_port);
  Buf args = with_handle(app);
  put_str(&args, sink);
  Msg* reply = call_async(FN_EVENTS, &args);
  buf_free(&args);
  expect_unit("events", reply);
}

/* Skips events of the stream until one of the given index arrives; NULL
 * when the stream closes or nothing comes in time. The returned message's
 * reader stands after the index. */
static Msg* next_event_of(int64_t stream_port, int32_t index, Rd* rest) {
  for (;;) {
    Msg* m = next_msg(stream_port);
    if (m == NULL || m->len < 5 || m->data[0] != 0) {
      free_msg(m);
      return NULL;
    }
    Rd r = reader(m);
    get_u8(&r);
    if (get_i32(&r) == index) {
      *rest = r;
      return m;
    }
    free_msg(m);
  }
}

/* ------------------------------------------------- messaging (api layer) */

/* An int64 from an ok reply (0 otherwise). */
static int64_t i64_reply(const char* what, Msg* reply) {
  int64_t value = 0;
  if (action_of(what, reply, 0) == 0) {
    Rd r = reader(reply);
    get_u8(&r);
    value = get_i64(&r);
  }
  free_msg(reply);
  return value;
}

/* A channel of a new server of alice's that bob joins. */
static int64_t community_channel(uint64_t alice, uint64_t bob) {
  Buf args = with_handle(alice);
  put_str(&args, "Guild");
  Msg* reply = call_async(FN_CREATE_SERVER, &args);
  buf_free(&args);
  const int64_t server = i64_reply("create_server", reply);

  args = with_handle(alice);
  put_i64(&args, server);
  put_str(&args, "general");
  put_u8(&args, 1);  /* history visible */
  put_i32(&args, 0); /* a text channel */
  put_u8(&args, 1);  /* everyone */
  put_u8(&args, 0);
  put_u8(&args, 0);
  reply = call_async(FN_CREATE_CHANNEL, &args);
  buf_free(&args);
  const int64_t channel = i64_reply("create_channel", reply);

  args = with_handle(alice);
  put_i64(&args, server);
  put_u8(&args, 0);
  reply = call_async(FN_CREATE_INVITE, &args);
  buf_free(&args);
  char* code = NULL;
  if (action_of("create_invite", reply, 0) == 0) {
    Rd r = reader(reply);
    get_u8(&r);
    code = get_str(&r, NULL);
  }
  free_msg(reply);

  args = with_handle(bob);
  put_str(&args, code ? code : "");
  reply = call_async(FN_JOIN_INVITE, &args);
  buf_free(&args);
  free(code);
  action_of("join_invite", reply, 0);
  free_msg(reply);
  return channel;
}

/* A channel message from alice, seen on bob's event stream. Bob's key to the
 * channel is wrapped for him by alice's client when the server tells it that
 * he joined; a message sent before that share lands reaches bob without a
 * body. So alice sends again (a bounded number of times) until one opens. */
static void channel_message(uint64_t alice, uint64_t bob, int64_t alice_id, int64_t bob_stream) {
  const int64_t channel = community_channel(alice, bob);

  for (int attempt = 0;; ++attempt) {
    Buf args = with_handle(alice);
    put_i64(&args, channel);
    put_str(&args, "hello channel");
    expect_unit("send_channel", call_async(FN_SEND_CHANNEL, &args));
    buf_free(&args);

    Rd rest;
    Msg* event = next_event_of(bob_stream, 1 /* ChannelMessage */, &rest);
    if (event == NULL) {
      fail("bob's stream: no channel message");
      return;
    }
    get_i64(&rest); /* id */
    const int64_t in_channel = get_i64(&rest);
    const int64_t from = get_i64(&rest);
    char* body = get_u8(&rest) ? get_str(&rest, NULL) : NULL;
    const int unopened = rest.ok && in_channel == channel && from == alice_id && body == NULL;
    if (unopened && attempt < 50) {
      free_msg(event);
      /* The share is a few round trips away: bounded, 5 s in all. */
      const struct timespec pause = {0, 100L * 1000 * 1000};
      nanosleep(&pause, NULL);
      continue;
    }
    if (!rest.ok || in_channel != channel || from != alice_id || body == NULL ||
        strcmp(body, "hello channel") != 0)
      fail("bob's stream: channel message \"%s\" from %lld", body ? body : "(none)",
           (long long)from);
    free(body);
    free_msg(event);
    return;
  }
}

/* A direct message from alice, seen on bob's event stream and in his cache. */
static void direct_message(uint64_t alice, uint64_t bob, int64_t alice_id, int64_t bob_id,
                           int64_t bob_stream) {
  Buf args = with_handle(alice);
  put_i64(&args, bob_id);
  put_str(&args, "hello bob");
  expect_unit("send_dm", call_async(FN_SEND_DM, &args));
  buf_free(&args);

  Rd rest;
  Msg* event = next_event_of(bob_stream, 0 /* Dm */, &rest);
  if (event == NULL) {
    fail("bob's stream: no direct message");
  } else {
    const int64_t peer = get_i64(&rest);
    const uint8_t mine = get_u8(&rest);
    char* body = get_str(&rest, NULL);
    if (!rest.ok || peer != alice_id || mine != 0 || body == NULL || strcmp(body, "hello bob") != 0)
      fail("bob's stream: direct message \"%s\" from %lld", body ? body : "(none)",
           (long long)peer);
    free(body);
    free_msg(event);
  }

  /* The message is in bob's cache too. */
  args = with_handle(bob);
  put_i64(&args, alice_id);
  Msg* reply = call_sync(FN_DM_HISTORY, &args);
  buf_free(&args);
  if (action_of("dm_history", reply, 0) == 0) {
    Rd r = reader(reply);
    get_u8(&r);
    if (get_i32(&r) < 1)
      fail("dm_history: bob's cache holds no message from alice");
  }
  free_msg(reply);
}

/* ------------------------------------------------------------------ main */

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: velcore_host LIBRARY WS_URL\n");
    return 2;
  }
  const char* url = argv[2];
  open_library(argv[1]);

  if (content_hash() != -665982243)
    fail("content hash %d", content_hash());
  store_post(&post);
  const VelApiEntry no_functions[] = {{NULL, NULL}};
  VelApiTable table = {2, 0, no_functions};
  if (init_api(&table) != 0)
    fail("the native-interface table was refused");
  VelShutdownFn shutdown = create_shutdown();

  Buf none = {0};
  expect_unit("init_app", call_async(FN_INIT_APP, &none));

  /* Two users, each with an event stream. */
  const uint64_t alice = register_user(url, "alice");
  const uint64_t bob = register_user(url, "bob");
  if (alice == 0 || bob == 0 || alice == bob)
    die("registration failed");
  const int64_t alice_stream = 9001;
  const int64_t bob_stream = 9002;
  open_events(alice, alice_stream);
  open_events(bob, bob_stream);

  const int64_t alice_id = user_id_of(alice);
  const int64_t bob_id = user_id_of(bob);
  if (alice_id == bob_id)
    fail("both users have id %lld", (long long)alice_id);

  Buf args = with_handle(alice);
  expect_text_reply("handle", call_sync(FN_HANDLE, &args), "alice");
  buf_free(&args);

  args = with_handle(bob);
  Msg* reply = call_sync(FN_IS_CONNECTED, &args);
  buf_free(&args);
  if (action_of("is_connected", reply, 0) == 0 && (reply->len != 2 || reply->data[1] != 1))
    fail("is_connected: not connected");
  free_msg(reply);

  args = with_handle(alice);
  reply = call_async(FN_KEYS_CURRENT, &args);
  buf_free(&args);
  if (action_of("keys_current", reply, 0) == 0 && (reply->len != 2 || reply->data[1] != 1))
    fail("keys_current: this device's keys are not the current ones");
  free_msg(reply);

  /* Activity detection answers, found or not, with two optional records. */
  args = (Buf){0};
  put_i32(&args, 1);
  put_str(&args, "MyGame.exe");
  put_str(&args, "My Game");
  put_i32(&args, 1);
  put_str(&args, "Some Title");
  reply = call_async(FN_DETECT_ACTIVITY, &args);
  buf_free(&args);
  if (action_of("detect_activity", reply, 0) == 0) {
    Rd r = reader(reply);
    get_u8(&r);
    for (int i = 0; i < 2; ++i) {
      if (get_u8(&r)) {
        for (int f = 0; f < 4; ++f)
          free(get_str(&r, NULL));
      }
    }
    if (!r.ok || r.pos != r.len)
      fail("detect_activity: not a detection reply");
  }
  free_msg(reply);

  channel_message(alice, bob, alice_id, bob_stream);
  direct_message(alice, bob, alice_id, bob_id, bob_stream);

  /* Save and restore. */
  uint8_t key[32];
  for (int i = 0; i < 32; ++i)
    key[i] = (uint8_t)(i * 7 + 1);
  args = with_handle(alice);
  put_bytes(&args, key, 31);
  reply = call_async(FN_SAVE, &args);
  buf_free(&args);
  if (action_of("save with a short key", reply, 1) == 1) {
    char* text = reply_text(reply);
    if (text == NULL || strncmp(text, "storage key must be 32 bytes", 28) != 0)
      fail("save with a short key: \"%s\"", text ? text : "");
    free(text);
  }
  free_msg(reply);

  args = with_handle(alice);
  put_bytes(&args, key, 32);
  reply = call_async(FN_SAVE, &args);
  buf_free(&args);
  uint8_t* blob = NULL;
  size_t blob_len = 0;
  if (action_of("save", reply, 0) == 0) {
    Rd r = reader(reply);
    get_u8(&r);
    blob = (uint8_t*)get_str(&r, &blob_len);
    if (!r.ok || r.pos != r.len || blob_len == 0)
      fail("save: bad reply");
  }
  free_msg(reply);

  args = (Buf){0};
  put_str(&args, url);
  put_bytes(&args, blob, blob_len);
  put_bytes(&args, key, 32);
  int cache_lost = -1;
  const uint64_t restored = new_object_with("restore", call_async(FN_RESTORE, &args), &cache_lost);
  buf_free(&args);
  if (restored != 0 && user_id_of(restored) != alice_id)
    fail("restore: another user");
  if (restored != 0 && cache_lost != 0)
    fail("restore: the intact message cache reported lost (%d)", cache_lost);

  /* One flipped bit in the sealed message cache (the blob's last part): the
   * session restores with an empty cache and the reply says so. */
  blob[blob_len - 1] ^= 0x01;
  args = (Buf){0};
  put_str(&args, url);
  put_bytes(&args, blob, blob_len);
  put_bytes(&args, key, 32);
  cache_lost = -1;
  const uint64_t damaged =
      new_object_with("restore a damaged cache", call_async(FN_RESTORE, &args), &cache_lost);
  buf_free(&args);
  blob[blob_len - 1] ^= 0x01;
  if (damaged != 0 && cache_lost != 1)
    fail("restore a damaged cache: message cache lost is %d", cache_lost);
  if (damaged != 0)
    handle_decrement((uintptr_t)damaged);

  uint8_t wrong[32];
  memset(wrong, 0x5A, sizeof wrong);
  args = (Buf){0};
  put_str(&args, url);
  put_bytes(&args, blob, blob_len);
  put_bytes(&args, wrong, 32);
  reply = call_async(FN_RESTORE, &args);
  buf_free(&args);
  if (action_of("restore with another key", reply, 1) == 1) {
    char* text = reply_text(reply);
    if (text == NULL || strstr(text, "unlocking saved keys") == NULL)
      fail("restore with another key: \"%s\"", text ? text : "");
    free(text);
  }
  free_msg(reply);
  free(blob);

  /* The UI lets its handles go: every count reaches zero, so the ids are no
   * longer in the pool, and the objects' event streams close. */
  handle_decrement((uintptr_t)alice);
  handle_decrement((uintptr_t)bob);
  if (restored != 0)
    handle_decrement((uintptr_t)restored);
  const uint64_t released[] = {alice, bob, restored};
  for (int i = 0; i < 3; ++i) {
    if (released[i] == 0)
      continue;
    Buf probe = {0};
    put_le(&probe, released[i], 8);
    reply = call_sync(FN_USER_ID, &probe);
    buf_free(&probe);
    char* text = reply_text(reply);
    if (reply == NULL || reply->data[0] != 3 || text == NULL ||
        strstr(text, "unknown object handle") == NULL)
      fail("handle %llu is still in the pool", (unsigned long long)released[i]);
    free(text);
    free_msg(reply);
  }
  const int64_t streams[] = {alice_stream, bob_stream};
  for (int i = 0; i < 2; ++i) {
    for (;;) {
      Msg* m = next_msg(streams[i]);
      if (m == NULL) {
        fail("stream %lld did not close", (long long)streams[i]);
        break;
      }
      const bool closed = m->len == 1 && m->data[0] == 2;
      free_msg(m);
      if (closed)
        break;
    }
  }

  shutdown();
  if (g_failures == 0)
    printf("velcore_host: all steps passed\n");
  return g_failures == 0 ? 0 : 1;
}
