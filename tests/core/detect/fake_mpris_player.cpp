// A stand-in program for the Linux platform tests.
//
//   fake_mpris_player wait
//       prints "ready" and waits until its standard input closes.
//   fake_mpris_player bus-address
//       prints $DBUS_SESSION_BUS_ADDRESS (run it under dbus-run-session) and
//       waits until its standard input closes, which ends the private bus.
//   fake_mpris_player player NAME STATUS TITLE ARTISTS DESKTOP_ENTRY [hang]
//       owns org.mpris.MediaPlayer2.NAME on the session bus and answers the
//       MPRIS properties: PlaybackStatus STATUS, Metadata with xesam:title
//       TITLE and xesam:artist ARTISTS split at "|" (omitted when "-"), and
//       DesktopEntry (none when "-"). With "hang" it owns the name but never
//       answers. Prints "ready" once the name is owned; ends when its
//       standard input closes.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dbus/dbus.h>

namespace {

// Plays a media player on the session bus, or just a child process that stays alive, for a test
// that controls it through its standard streams. main picks the mode: the two simple modes print
// one line and then sit in wait_for_stdin_end, while player mode goes to run_player. That fills a
// Player from the arguments, takes the bus name and then reports ready. Its loop passes each
// method call to answer, which builds the reply from the Player.
void ready() {
  std::fputs("ready\n", stdout);
  // Output to a pipe is buffered, so without the flush the line would stay here while the parent
  // waits for it.
  std::fflush(stdout);
}

// Blocks until standard input reaches its end.
void wait_for_stdin_end() {
  char buffer[256];
  // End of file gives 0 and an error gives -1; both end the loop.
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
}

struct Player {
  std::string status;
  std::string title;
  std::vector<std::string> artists;
  // False leaves xesam:artist out altogether. An empty ARTISTS argument still sets it and gives
  // one empty name.
  bool has_artists = false;
  std::string desktop_entry;
  // False makes answer return an error for DesktopEntry rather than an empty string.
  bool has_desktop_entry = false;
};

void append_string_variant(DBusMessageIter* into, const std::string& value) {
  DBusMessageIter variant;
  // libdbus takes a string by the address of a char pointer, so the pointer needs a variable of
  // its own.
  const char* text = value.c_str();
  dbus_message_iter_open_container(into, DBUS_TYPE_VARIANT, "s", &variant);
  dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &text);
  dbus_message_iter_close_container(into, &variant);
}

void append_entry_key(DBusMessageIter* entry, const char* key) {
  dbus_message_iter_append_basic(entry, DBUS_TYPE_STRING, &key);
}

// Builds the a{sv} reply to GetAll; the caller owns the message returned. Each container must be
// closed before its parent takes its next value, which is why entry and field can be reused one
// after the other.
DBusMessage* player_properties(DBusMessage* call, const Player& p) {
  DBusMessage* reply = dbus_message_new_method_return(call);
  DBusMessageIter it;
  DBusMessageIter dict;
  DBusMessageIter entry;
  dbus_message_iter_init_append(reply, &it);
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);

  dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  append_entry_key(&entry, "PlaybackStatus");
  append_string_variant(&entry, p.status);
  dbus_message_iter_close_container(&dict, &entry);

  dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  append_entry_key(&entry, "Metadata");
  DBusMessageIter variant;
  DBusMessageIter metadata;
  DBusMessageIter field;
  // The value of Metadata is itself a dictionary: the variant is declared a{sv}, while the array
  // inside it names just its element type, {sv}.
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "a{sv}", &variant);
  dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "{sv}", &metadata);
  dbus_message_iter_open_container(&metadata, DBUS_TYPE_DICT_ENTRY, nullptr, &field);
  append_entry_key(&field, "mpris:trackid");
  {
    DBusMessageIter v;
    const char* path = "/org/example/track/1";
    // A track id is an object path, type "o", so append_string_variant, which writes "s", does not
    // fit.
    dbus_message_iter_open_container(&field, DBUS_TYPE_VARIANT, "o", &v);
    dbus_message_iter_append_basic(&v, DBUS_TYPE_OBJECT_PATH, &path);
    dbus_message_iter_close_container(&field, &v);
  }
  dbus_message_iter_close_container(&metadata, &field);
  dbus_message_iter_open_container(&metadata, DBUS_TYPE_DICT_ENTRY, nullptr, &field);
  append_entry_key(&field, "xesam:title");
  append_string_variant(&field, p.title);
  dbus_message_iter_close_container(&metadata, &field);
  if (p.has_artists) {
    dbus_message_iter_open_container(&metadata, DBUS_TYPE_DICT_ENTRY, nullptr, &field);
    append_entry_key(&field, "xesam:artist");
    DBusMessageIter v;
    DBusMessageIter list;
    dbus_message_iter_open_container(&field, DBUS_TYPE_VARIANT, "as", &v);
    dbus_message_iter_open_container(&v, DBUS_TYPE_ARRAY, "s", &list);
    for (const auto& artist : p.artists) {
      const char* text = artist.c_str();
      dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &text);
    }
    dbus_message_iter_close_container(&v, &list);
    dbus_message_iter_close_container(&field, &v);
    dbus_message_iter_close_container(&metadata, &field);
  }
  dbus_message_iter_close_container(&variant, &metadata);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(&dict, &entry);

  dbus_message_iter_close_container(&it, &dict);
  return reply;
}

// Returns a reply for whatever call it is given, an error if nothing matches, so the caller is not
// left waiting. The caller must unref the result.
DBusMessage* answer(DBusMessage* call, const Player& p) {
  const char* interface = nullptr;
  const char* property = nullptr;
  // The strings read here belong to the call message, so they are valid only until run_player
  // unrefs it.
  if (dbus_message_is_method_call(call, "org.freedesktop.DBus.Properties", "GetAll") &&
      dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID) &&
      std::strcmp(interface, "org.mpris.MediaPlayer2.Player") == 0) {
    return player_properties(call, p);
  }
  if (dbus_message_is_method_call(call, "org.freedesktop.DBus.Properties", "Get") &&
      dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING,
                            &property, DBUS_TYPE_INVALID) &&
      std::strcmp(interface, "org.mpris.MediaPlayer2") == 0 &&
      std::strcmp(property, "DesktopEntry") == 0 && p.has_desktop_entry) {
    DBusMessage* reply = dbus_message_new_method_return(call);
    DBusMessageIter it;
    dbus_message_iter_init_append(reply, &it);
    append_string_variant(&it, p.desktop_entry);
    return reply;
  }
  return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "no such property");
}

int run_player(int argc, char** argv) {
  // The program name, the mode and five values make seven; only "hang" is optional.
  if (argc < 7) {
    std::fputs("player NAME STATUS TITLE ARTISTS DESKTOP_ENTRY [hang]\n", stderr);
    return 2;
  }
  const std::string name = std::string("org.mpris.MediaPlayer2.") + argv[2];
  Player p;
  p.status = argv[3];
  p.title = argv[4];
  if (std::strcmp(argv[5], "-") != 0) {
    p.has_artists = true;
    std::string all = argv[5];
    std::size_t start = 0;
    for (;;) {
      const auto bar = all.find('|', start);
      // For "Artist One|Artist Two" the bar is at 10: the first pass takes 10 characters and moves
      // start to 11. The second finds no bar, and substr cuts the huge length off at the end of
      // the text.
      p.artists.push_back(all.substr(start, bar - start));
      if (bar == std::string::npos) {
        break;
      }
      start = bar + 1;
    }
  }
  if (std::strcmp(argv[6], "-") != 0) {
    p.has_desktop_entry = true;
    p.desktop_entry = argv[6];
  }
  const bool hang = argc > 7 && std::strcmp(argv[7], "hang") == 0;

  DBusError error;
  dbus_error_init(&error);
  DBusConnection* c = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  if (c == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error.message);
    return 1;
  }
  // libdbus makes bus connections end the process on disconnect; with that off, the loop below
  // chooses the exit code.
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  // Without queueing, a name that is already taken fails at once.
  if (dbus_bus_request_name(c, name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
      DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    std::fprintf(stderr, "could not own %s\n", name.c_str());
    return 1;
  }
  ready();
  if (hang) {
    // Owns the name and reads nothing: calls to it stay unanswered.
    wait_for_stdin_end();
    return 0;
  }
  int bus_fd = -1;
  dbus_connection_get_unix_fd(c, &bus_fd);
  for (;;) {
    // Empty the queue before sleeping in poll: messages read along with earlier traffic no longer
    // show on the descriptor.
    while (DBusMessage* m = dbus_connection_pop_message(c)) {
      if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
        DBusMessage* reply = answer(m, p);
        dbus_connection_send(c, reply, nullptr);
        dbus_message_unref(reply);
        // Sending only queues the reply; the flush writes it out before the loop sleeps again.
        dbus_connection_flush(c);
      }
      dbus_message_unref(m);
    }
    pollfd fds[2] = {{bus_fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      continue;
    }
    // Any event counts, not just POLLIN, because a closed pipe may be reported as a hang-up alone.
    // The read then returns 0.
    if (fds[1].revents != 0) {
      char buffer[256];
      if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
        return 0;
      }
    }
    if (fds[0].revents != 0 && !dbus_connection_read_write(c, 0)) {
      return 1;  // the bus went away
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "wait") {
    ready();
    wait_for_stdin_end();
    return 0;
  }
  if (mode == "bus-address") {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An unset address still prints an empty line, so the reader gets an answer it can test.
    std::printf("%s\n", address != nullptr ? address : "");
    std::fflush(stdout);
    wait_for_stdin_end();
    return 0;
  }
  if (mode == "player") {
    return run_player(argc, argv);
  }
  std::fputs("usage: fake_mpris_player wait | bus-address | player ...\n", stderr);
  return 2;
}
