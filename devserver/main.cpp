// veyra-devserver: the development server as a program of its own.
//
//   veyra-devserver [--port N | --listen 127.0.0.1:N] [--db FILE]
//                   [--tls [--ca-out FILE] | --cert FILE --key FILE]
//                   [--ice URL[,URL...] [--ice-auth USER:CREDENTIAL]]... [--no-ice]
//                   [--admin HANDLE]...

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "devserver/oauth.hpp"
#include "devserver/server.hpp"

namespace {

// Goes to standard output for --help and to standard error after a mistake in the arguments.
constexpr const char* kUsage =
    "usage: veyra-devserver [--port N | --listen 127.0.0.1:N] [--db FILE]\n"
    "                       [--tls [--ca-out FILE] | --cert FILE --key FILE]\n"
    "                       [--ice URL[,URL...] [--ice-auth USER:CREDENTIAL]]... [--no-ice]\n"
    "                       [--admin HANDLE]...\n"
    "  --port N           listen on 127.0.0.1:N (default 8090; 0 picks a free port)\n"
    "  --listen HOST:N    the same; HOST must be 127.0.0.1 or localhost\n"
    "  --db FILE          keep the state in this SQLite file (default: in memory)\n"
    "  --tls              serve https/wss with a certificate from a CA made at start\n"
    "  --ca-out FILE      with --tls: write that CA's certificate (PEM) to FILE\n"
    "  --cert F --key F   serve https/wss with this certificate chain and key (PEM)\n"
    "  --ice URLS         an ICE server for calls (its URLs, comma-separated); repeat for\n"
    "                     more; replaces the default stun:127.0.0.1:3478\n"
    "  --ice-auth U:C     the user name and credential of the --ice just before\n"
    "  --no-ice           hand out no ICE servers\n"
    "  --admin HANDLE     the test account with this handle is a site administrator\n"
    "                     (also when it is made later); repeat for more\n";

// Status 2 marks a bad command line, while main() returns 1 when starting up fails. Because this
// never returns, the checks that call it need no else branch.
[[noreturn]] void usage_error(const std::string& why) {
  std::cerr << "veyra-devserver: " << why << '\n' << kUsage;
  std::exit(2);
}

// The whole text must be digits: "80x" leaves a remainder and is refused, as are a sign, a space
// and an empty text. The range is checked on the wider type before the cast, since 70000 would
// otherwise wrap to 4464. Zero passes.
std::uint16_t parse_port(std::string_view text) {
  unsigned value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || ptr != text.data() + text.size() || value > 65535 || text.empty()) {
    usage_error("not a port number: " + std::string(text));
  }
  return static_cast<std::uint16_t>(value);
}

// The CA path stays outside the server's options because main() writes that file itself.
struct Args {
  vel::devserver::ServerOptions options;
  std::string ca_out;
};

// Reads the arguments in one pass and checks combinations only after the loop, so most options may
// come in any order; --ice-auth is the exception, as it applies to the latest --ice. A mistake
// ends the program here, before a server exists.
Args parse(int argc, char** argv) {
  Args args;
  args.options.port = 8090;
  bool port_given = false;
  bool tls = false;
  bool ice_given = false;
  bool no_ice = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Advances i past the value, so each option calls it exactly once. Whatever comes next is
    // taken, even if it looks like an option: "--db --tls" names a file "--tls".
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc)
        usage_error(std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (arg == "--port") {
      // The flag is shared with --listen, so giving both is refused just like giving one of them
      // twice.
      if (port_given)
        usage_error("give the port once");
      args.options.port = parse_port(value());
      port_given = true;
    } else if (arg == "--listen") {
      if (port_given)
        usage_error("give the port once");
      const std::string_view v = value();
      // Splits at the last colon: "localhost:9000" gives the host "localhost" and the port "9000".
      // The host is only checked, not stored.
      const std::size_t colon = v.rfind(':');
      if (colon == std::string_view::npos)
        usage_error("--listen takes HOST:PORT");
      const std::string_view host = v.substr(0, colon);
      if (host != "127.0.0.1" && host != "localhost") {
        usage_error("the development server listens on 127.0.0.1 only");
      }
      args.options.port = parse_port(v.substr(colon + 1));
      port_given = true;
    } else if (arg == "--db") {
      args.options.db_path = std::string(value());
    } else if (arg == "--tls") {
      tls = true;
    } else if (arg == "--ca-out") {
      args.ca_out = std::string(value());
    } else if (arg == "--cert") {
      args.options.cert_file = std::string(value());
    } else if (arg == "--key") {
      args.options.key_file = std::string(value());
    } else if (arg == "--ice") {
      // Only the first --ice discards the default list; later ones add to it.
      if (!ice_given)
        args.options.ice_servers.clear();
      ice_given = true;
      vel::wire::IceServer server;
      const std::string_view urls = value();
      // The bound includes the end of the text so that an empty item there is caught. For "a,b"
      // the items start at 0 and 2, and the next start, 4, ends the loop. For "a," the second
      // start equals the size, the item is empty, and the argument is refused.
      for (std::size_t at = 0; at <= urls.size();) {
        const std::size_t comma = std::min(urls.find(',', at), urls.size());
        if (comma == at)
          usage_error("--ice takes one or more URLs separated by commas");
        server.urls.emplace_back(urls.substr(at, comma - at));
        at = comma + 1;
      }
      args.options.ice_servers.push_back(std::move(server));
    } else if (arg == "--ice-auth") {
      const std::string_view auth = value();
      // Splits at the first colon, so a credential may contain colons but a user name cannot:
      // "u:p:q" gives "u" and "p:q".
      const std::size_t colon = auth.find(':');
      if (!ice_given || args.options.ice_servers.empty())
        usage_error("--ice-auth follows the --ice it belongs to");
      if (colon == std::string_view::npos)
        usage_error("--ice-auth takes USER:CREDENTIAL");
      args.options.ice_servers.back().username = std::string(auth.substr(0, colon));
      args.options.ice_servers.back().credential = std::string(auth.substr(colon + 1));
    } else if (arg == "--no-ice") {
      no_ice = true;
    } else if (arg == "--admin") {
      const std::string_view handle = value();
      if (!vel::devserver::valid_handle(handle))
        usage_error("not a handle: " + std::string(handle));
      args.options.site_admins.emplace_back(handle);
    } else {
      usage_error("unknown argument: " + std::string(arg));
    }
  }
  // True when either file is named, which lets the next check catch one without the other.
  const bool files = !args.options.cert_file.empty() || !args.options.key_file.empty();
  if (files && (args.options.cert_file.empty() || args.options.key_file.empty())) {
    usage_error("--cert and --key go together");
  }
  if (files && tls)
    usage_error("--tls makes its own certificate; leave out --cert and --key");
  if (!args.ca_out.empty() && !tls)
    usage_error("--ca-out needs --tls");
  if (no_ice && ice_given)
    usage_error("--no-ice and --ice exclude each other");
  // With --ice already ruled out, this can only be clearing the defaults.
  if (no_ice)
    args.options.ice_servers.clear();
  // At most one of tls and files is true by now, so their order here does not matter.
  args.options.tls = tls     ? vel::devserver::TlsMode::TestCa
                     : files ? vel::devserver::TlsMode::Files
                             : vel::devserver::TlsMode::Off;
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  const Args args = parse(argc, argv);

  // SIGINT and SIGTERM are taken by a thread of their own, which stops the server.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Must come before any thread is started, because new threads inherit the mask. A thread without
  // it could receive the signal and the default action would end the process without an orderly
  // stop.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // An optional lets construction happen inside the try block while the server lives on until
  // main() returns.
  std::optional<vel::devserver::Server> server;
  try {
    server.emplace(args.options);
  } catch (const std::exception& e) {
    std::cerr << "veyra-devserver: " << e.what() << '\n';
    return 1;
  }

  // Done before the signal thread starts, so the early return leaves no running thread behind;
  // destroying a joinable std::thread would terminate the program.
  if (!args.ca_out.empty()) {
    std::ofstream out(args.ca_out, std::ios::binary | std::ios::trunc);
    out << server->ca_pem();
    if (!out) {
      std::cerr << "veyra-devserver: cannot write " << args.ca_out << '\n';
      return 1;
    }
  }

  std::atomic<bool> signalled{false};
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    // Set before stop(), so that when stop() is what ends run(), the main thread already sees it
    // and sends no second signal.
    signalled = true;
    server->stop();
  });

  // std::endl flushes, so a program reading this through a pipe gets the line before run() begins.
  std::cout << "veyra-devserver listening on " << server->http_url() << std::endl;
  server->run();

  // Wakes the signal thread when run() ended for another reason.
  if (!signalled)
    pthread_kill(waiter.native_handle(), SIGTERM);
  // The thread uses the signal set, the flag and the server by reference, so it has to finish
  // before they go out of scope. When main() woke it, it still calls stop(), after run() has
  // returned.
  waiter.join();
  return 0;
}
