// The UI module's entry point. The desktop program does not link the app: it
// opens the app's library at run time, fills an AppHost with what it owns
// (the QML engine, the program's arguments, how a window is shown) and
// calls `vel_app_main` with it. The app then starts up on the engine's event
// loop and reports back through the host.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

namespace vel::app {

class MediaStack;

struct AppHost {
  // Filled by the program.
  QQmlApplicationEngine* engine = nullptr;
  // The arguments after the program's path, in order.
  QStringList arguments;
  // The root window exists: the program sizes it and shows it once the
  // engine has drawn a first frame.
  std::function<void(QQuickWindow*)> windowCreated;
  // Start-up cannot go on: the program ends with this exit code.
  std::function<void(int)> exit;
  // Makes the calls' media engine, which lives in the program (its library
  // can only be linked into an executable). Called on the UI thread when a
  // call first needs media, never at start-up; throws MediaError when the
  // engine cannot start. None: calls have no media.
  std::function<std::shared_ptr<MediaStack>()> createMedia;

  // Filled by the app.
  // Another start of the program handed over its app links: bring the
  // window forward and take the links.
  std::function<void(const QStringList&)> activated;
};

// The symbol the program looks up.
inline constexpr const char* kAppEntryPoint = "vel_app_main";
using AppEntryPoint = void (*)(AppHost*);

}  // namespace vel::app

extern "C" __attribute__((visibility("default"))) void vel_app_main(vel::app::AppHost* host);
