// The two sides of the burst benchmark besides the program under test.
//
//   burst_peer seed <server address as saved> <node ws:// address> <handle> <history>
// registers the program's account, makes a space whose first channel holds
// `history` messages and leaves it selected, saves the session as the
// program keeps it (the application-support folder, the storage key in the
// desktop's secure storage, the first-run setup done) and prints
// "<channel id> <invite code>".
//
//   burst_peer send <node ws:// address> <handle> <invite code> <channel id> <count>
// registers another account that joins the space, prints "ready", waits for
// a line on its input and then sends `count` text messages into the
// channel one after another, printing "sent" once the server took them all.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/bindings/api.hpp"
#include "app/content/content.hpp"
#include "app/services/session_store.hpp"
#include "app/services/settings.hpp"
#include "app/state/app_state.hpp"
#include "tests/app/async_wait.hpp"

using namespace vel::app;
using vel::app::test::get;

namespace {

int seed(const QString& server, const QString& node, const QString& handle, int history) {
  // The program's name decides its application-support folder.
  QCoreApplication::setApplicationName(QStringLiteral("Veyra"));
  auto store = std::make_shared<SessionStore>();
  Settings settings(store);
  settings.load();
  get(VelLib::init(), 30'000);
  const MessengerAppImpl core = get(MessengerApp::register_(node, handle), 30'000);
  const QByteArray key = get(store->storageKey(), 30'000);
  AppStateServices services;
  services.settings = &settings;
  auto state = std::make_unique<AppState>(core, server, *store, key, services);
  get(state->start(), 60'000);
  get(state->createServer(QStringLiteral("Burst")), 30'000);
  const qint64 space = state->serverId().value_or(0);
  const qint64 channel = state->channelId().value_or(0);
  for (int i = 0; i < history; ++i)
    get(core.sendChannel(channel, content::textMessage(QStringLiteral("earlier line %1").arg(i))));
  const QString invite = get(core.createInvite(space, false));
  settings.set(pref::setupDone, true);
  get(state->persist(), 30'000);
  get(store->saving(), 30'000);
  state->dispose();
  std::printf("%lld %s\n", static_cast<long long>(channel), invite.toUtf8().constData());
  std::fflush(stdout);
  return 0;
}

int send(const QString& node, const QString& handle, const QString& invite, qint64 channel,
         int count) {
  get(VelLib::init(), 30'000);
  const MessengerAppImpl core = get(MessengerApp::register_(node, handle), 30'000);
  (void)get(core.joinInvite(invite), 30'000);
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  for (int i = 0; i < count; ++i)
    get(core.sendChannel(channel, content::textMessage(QStringLiteral("burst line %1").arg(i))),
        30'000);
  std::printf("sent\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  try {
    if (args.size() == 6 && args[1] == QLatin1String("seed"))
      return seed(args[2], args[3], args[4], args[5].toInt());
    if (args.size() == 7 && args[1] == QLatin1String("send"))
      return send(args[2], args[3], args[4], args[5].toLongLong(), args[6].toInt());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "burst_peer: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: burst_peer seed <server> <node> <handle> <history>\n"
               "       burst_peer send <node> <handle> <invite> <channel> <count>\n");
  return 2;
}
