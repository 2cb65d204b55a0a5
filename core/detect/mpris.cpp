// Media sessions over MPRIS on the session D-Bus, through libdbus on a private
// connection of each query. Every call has a time-out, so a missing bus or a
// hung player costs at most that long.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <dbus/dbus.h>
#include <sys/stat.h>

#include "core/detect/linux.hpp"

namespace vel::detect {
namespace {

constexpr std::string_view kPlayerPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

struct ConnectionCloser {
  void operator()(DBusConnection* c) const {
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct MessageUnref {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

class Error {
 public:
  Error() { dbus_error_init(&e_); }
  ~Error() { dbus_error_free(&e_); }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  DBusError* get() { return &e_; }

 private:
  DBusError e_;
};

class Bus {
 public:
  Bus(DBusConnection* connection, int timeout_ms) : c_(connection), timeout_ms_(timeout_ms) {}

  // Sends a method call with string arguments and waits for its reply, at
  // most the time-out. Nothing on an error reply, a time-out or a lost bus.
  Message call(const char* destination, const char* path, const char* interface, const char* method,
               std::initializer_list<const char*> args = {}) {
    Message msg(dbus_message_new_method_call(destination, path, interface, method));
    if (!msg) {
      return nullptr;
    }
    for (const char* arg : args) {
      if (!dbus_message_append_args(msg.get(), DBUS_TYPE_STRING, &arg, DBUS_TYPE_INVALID)) {
        return nullptr;
      }
    }
    Error error;
    return Message(
        dbus_connection_send_with_reply_and_block(c_, msg.get(), timeout_ms_, error.get()));
  }

 private:
  DBusConnection* c_;
  int timeout_ms_;
};

std::optional<std::string> string_in(DBusMessageIter* it) {
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_STRING) {
    return std::nullopt;
  }
  const char* text = nullptr;
  dbus_message_iter_get_basic(it, &text);
  return std::string(text != nullptr ? text : "");
}

// The string inside a variant.
std::optional<std::string> variant_string(DBusMessageIter* variant) {
  if (dbus_message_iter_get_arg_type(variant) != DBUS_TYPE_VARIANT) {
    return std::nullopt;
  }
  DBusMessageIter inner;
  dbus_message_iter_recurse(variant, &inner);
  return string_in(&inner);
}

// The artists inside a variant: a list of texts (as MPRIS has it) joined by
// ", ", or a single text (as some players send).
std::string variant_artists(DBusMessageIter* variant) {
  if (dbus_message_iter_get_arg_type(variant) != DBUS_TYPE_VARIANT) {
    return {};
  }
  DBusMessageIter inner;
  dbus_message_iter_recurse(variant, &inner);
  if (auto single = string_in(&inner)) {
    return *single;
  }
  if (dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_ARRAY) {
    return {};
  }
  DBusMessageIter item;
  dbus_message_iter_recurse(&inner, &item);
  std::string joined;
  while (auto artist = string_in(&item)) {
    if (!artist->empty()) {
      if (!joined.empty()) {
        joined += ", ";
      }
      joined += *artist;
    }
    if (!dbus_message_iter_next(&item)) {
      break;
    }
  }
  return joined;
}

// Calls `each(key, value_iterator)` for every entry of the a{sv} at `it`.
template <class Each>
void for_each_property(DBusMessageIter* it, Each each) {
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_ARRAY) {
    return;
  }
  DBusMessageIter entries;
  dbus_message_iter_recurse(it, &entries);
  while (dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter entry;
    dbus_message_iter_recurse(&entries, &entry);
    if (auto key = string_in(&entry); key && dbus_message_iter_next(&entry)) {
      each(*key, &entry);
    }
    dbus_message_iter_next(&entries);
  }
}

// The player's playback status and metadata, from one GetAll of its player
// interface. Nothing when the player did not answer.
std::optional<MediaSessionInfo> read_player(Bus& bus, const std::string& name) {
  auto reply = bus.call(name.c_str(), kObjectPath, kProperties, "GetAll", {kPlayerInterface});
  DBusMessageIter it;
  if (!reply || !dbus_message_iter_init(reply.get(), &it)) {
    return std::nullopt;
  }
  MediaSessionInfo info;
  for_each_property(&it, [&](const std::string& key, DBusMessageIter* value) {
    if (key == "PlaybackStatus") {
      info.playing = variant_string(value) == "Playing";
    } else if (key == "Metadata" && dbus_message_iter_get_arg_type(value) == DBUS_TYPE_VARIANT) {
      DBusMessageIter metadata;
      dbus_message_iter_recurse(value, &metadata);
      for_each_property(&metadata, [&](const std::string& field, DBusMessageIter* v) {
        if (field == "xesam:title") {
          info.title = variant_string(v).value_or("");
        } else if (field == "xesam:artist") {
          info.artist = variant_artists(v);
        }
      });
    }
  });
  return info;
}

std::string desktop_entry(Bus& bus, const std::string& name) {
  auto reply =
      bus.call(name.c_str(), kObjectPath, kProperties, "Get", {kRootInterface, "DesktopEntry"});
  DBusMessageIter it;
  if (!reply || !dbus_message_iter_init(reply.get(), &it)) {
    return {};
  }
  return variant_string(&it).value_or("");
}

// Connects and registers with the bus by sending Hello ourselves, so that the
// registration too is bounded by the time-out (libdbus's own registration
// waits for its default of 25 seconds).
Connection connect(const std::string& address, int timeout_ms) {
  Error error;
  Connection connection(dbus_connection_open_private(address.c_str(), error.get()));
  if (!connection) {
    return nullptr;
  }
  dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
  Bus bus(connection.get(), timeout_ms);
  auto reply = bus.call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
  DBusMessageIter it;
  if (!reply || !dbus_message_iter_init(reply.get(), &it)) {
    return nullptr;
  }
  if (auto unique = string_in(&it)) {
    dbus_bus_set_unique_name(connection.get(), unique->c_str());
  }
  return connection;
}

std::vector<std::string> player_names(Bus& bus) {
  std::vector<std::string> names;
  auto reply = bus.call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "ListNames");
  DBusMessageIter it;
  if (!reply || !dbus_message_iter_init(reply.get(), &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) {
    return names;
  }
  DBusMessageIter item;
  dbus_message_iter_recurse(&it, &item);
  while (auto name = string_in(&item)) {
    if (name->size() > kPlayerPrefix.size() && name->starts_with(kPlayerPrefix)) {
      names.push_back(std::move(*name));
    }
    if (!dbus_message_iter_next(&item)) {
      break;
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::optional<std::string> session_bus_address() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
      address != nullptr && *address != '\0') {
    return std::string(address);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') {
    return std::nullopt;
  }
  const std::string socket = std::string(runtime) + "/bus";
  struct stat info {};
  if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
    return std::nullopt;
  }
  char* escaped = dbus_address_escape_value(socket.c_str());
  if (escaped == nullptr) {
    return std::nullopt;
  }
  std::string address = std::string("unix:path=") + escaped;
  dbus_free(escaped);
  return address;
}

MprisMediaSessions::MprisMediaSessions(std::optional<std::string> bus_address,
                                       std::chrono::milliseconds call_timeout)
    : bus_address_(std::move(bus_address)), call_timeout_(call_timeout) {}

std::vector<MediaSessionInfo> MprisMediaSessions::sessions() {
  static std::once_flag threads;
  std::call_once(threads, [] {
    dbus_threads_init_default();
    // libdbus would otherwise ignore SIGPIPE for the whole process on its
    // first connection; its socket writes do not raise it on Linux anyway.
    dbus_connection_set_change_sigpipe(FALSE);
  });

  const auto address = bus_address_ ? bus_address_ : session_bus_address();
  if (!address) {
    return {};
  }
  const int timeout_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(
      1, std::min<std::chrono::milliseconds::rep>(call_timeout_.count(), 60'000)));
  const auto connection = connect(*address, timeout_ms);
  if (!connection) {
    return {};
  }
  Bus bus(connection.get(), timeout_ms);
  std::vector<MediaSessionInfo> sessions;
  for (const auto& name : player_names(bus)) {
    auto info = read_player(bus, name);
    if (!info) {
      continue;  // did not answer in time, or is gone
    }
    if (info->playing && !info->title.empty()) {
      info->app_id = desktop_entry(bus, name);
      if (info->app_id.empty()) {
        info->app_id = name.substr(kPlayerPrefix.size());
      }
    }
    sessions.push_back(std::move(*info));
  }
  return sessions;
}

}  // namespace vel::detect
