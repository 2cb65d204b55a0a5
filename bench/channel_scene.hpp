// What the app's benchmarks share: one signed-in user on an in-process
// development server, with a space of one channel made and that channel
// selected, ready for events to be replayed into its state.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

#include "app/bindings/api.hpp"
#include "app/state/app_state.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

namespace vel::app::bench {

struct ChannelScene {
  explicit ChannelScene(const QString& handle) {
    using test::get;
    if (!dir.isValid())
      throw std::runtime_error("no temporary folder");
    get(VelLib::init(), 30'000);
    const QString url = QString::fromStdString(server.ws_url());
    user = test::registerUser(dir, url, handle);
    const MessengerAppImpl& session = user->core;
    const qint64 space = get(session.createServer(QStringLiteral("Guild")));
    channel = get(session.createChannel(space, QStringLiteral("general"), true, UiChannelKind::text,
                                        true, false, false));
    AppState& state = *user->state;
    get(state.refreshServers());
    get(state.selectServer(space, channel), 30'000);
  }

  QTemporaryDir dir;
  vel::devserver::TestServer server;
  std::unique_ptr<test::User> user;
  qint64 channel = 0;
};

}  // namespace vel::app::bench
