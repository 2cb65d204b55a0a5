// orvek_connect: the desktop program. It keeps one instance per user (a
// later start hands its app links to the first and ends with 0), hosts the
// QML engine and starts the app's module, whose library it opens from lib/
// beside its own folder; the module's QML comes from the "data" folder
// beside the program. The main window is created hidden and shown once the
// engine has drawn its first frame. Exit codes: 0 for a normal end or a
// hand-over, 1 when there is no display or the module, the window or the
// engine cannot be created, 3 when a first instance runs but does not take
// the hand-over in time (busy): only the first instance's own end frees its
// place, a live one is never taken over.
// Started as `--finish-update ...` it is an update's last step instead
// (app/services/update_finish.hpp) and shows nothing.
// The calls' media engine lives here too; the app makes it through the host
// when a call first needs it.
#include "app/desktop/main.hpp"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QStandardPaths>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/desktop/app_links.hpp"
#include "app/services/update_finish.hpp"
#include "runner/display_check.hpp"
#include "runner/media_engine.hpp"
#include "runner/single_instance.hpp"

namespace {

// A first instance runs but did not take this start's hand-over.
constexpr int kExitAlreadyRunning = 3;

constexpr int kWindowX = 10;
constexpr int kWindowY = 10;
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;

// The main window at its place, in the screen's logical pixels (Qt scales
// them for the screen's density), within the screen's free area; made
// visible at opacity 0 and opaque on the first frame, so no empty frame
// ever shows.
void showOnFirstFrame(QQuickWindow* window) {
  window->setTitle(QStringLiteral("Veyra"));
  QRect place(kWindowX, kWindowY, kWindowWidth, kWindowHeight);
  if (const QScreen* screen = window->screen()) {
    const QRect free = screen->availableGeometry();
    place.setSize(place.size().boundedTo(free.size()));
    place.moveTopLeft(free.topLeft() + QPoint(kWindowX, kWindowY));
  }
  window->setGeometry(place);
  window->setOpacity(0);
  auto shown = std::make_shared<QMetaObject::Connection>();
  *shown = QObject::connect(window, &QQuickWindow::frameSwapped, window, [window, shown] {
    window->setOpacity(1);
    QObject::disconnect(*shown);
    // Started by an update's last step: this version works.
    vel::app::reportUpdateStarted();
  });
  window->show();
}

// The arguments that are links of the app's scheme: a later start hands
// only these over (the app checks them).
QStringList linkArguments(const QStringList& arguments) {
  QStringList links;
  const QString prefix = QLatin1String(vel::app::kAppLinkScheme) + QLatin1Char(':');
  for (const QString& argument : arguments)
    if (argument.startsWith(prefix, Qt::CaseInsensitive))
      links.append(argument);
  return links;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList rawArguments;
  for (int i = 1; i < argc; ++i)
    rawArguments.append(QString::fromLocal8Bit(argv[i]));
  // An update's last step runs before anything of the app is loaded.
  if (const std::optional<int> code = vel::app::runFinishUpdate(rawArguments))
    return *code;
  vel::app::takeUpdateStartedReport();

  QCoreApplication::setApplicationName(QStringLiteral("Veyra"));
  // Without a display Qt would end the process with a core dump: say so in
  // one line, also in the error report, and end with 1.
  if (const std::optional<QString> missing =
          vel::runner::missingDisplay(vel::runner::displayEnvironment(rawArguments))) {
    std::fprintf(stderr, "orvek_connect: %s\n", qPrintable(*missing));
    (void)vel::runner::writeStartFailure(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), *missing);
    return 1;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Veyra"));
  QApplication::setDesktopFileName(QStringLiteral("veyra"));
  // The tray keeps the program running while its window is hidden; the
  // app decides when it ends.
  QApplication::setQuitOnLastWindowClosed(false);

  // Qt decodes argv from the locale into Unicode; the app gets the strings.
  const QStringList arguments = QCoreApplication::arguments().mid(1);

  vel::runner::SingleInstance instance(vel::runner::SingleInstance::defaultFolder(),
                                       QStringLiteral("veyra"));
  switch (instance.start(linkArguments(arguments))) {
    case vel::runner::SingleInstance::Role::Secondary:
      // A running instance took the hand-over: the program works.
      vel::app::reportUpdateStarted();
      return 0;
    case vel::runner::SingleInstance::Role::Busy:
      std::fprintf(stderr,
                   "orvek_connect: Veyra is already running but did not respond within %d s; "
                   "wait for it or quit it, then start again\n",
                   vel::runner::kBusyWaitMs / 1000);
      return kExitAlreadyRunning;
    case vel::runner::SingleInstance::Role::Primary:
    case vel::runner::SingleInstance::Role::Alone:
      break;
  }

  const QString programDir = QCoreApplication::applicationDirPath();
  QLibrary module(QDir(programDir).filePath(QStringLiteral("../lib/libapp.so")));
  module.setLoadHints(QLibrary::ExportExternalSymbolsHint);
  if (!module.load()) {
    std::fprintf(stderr, "orvek_connect: cannot load the app: %s\n",
                 qPrintable(module.errorString()));
    return 1;
  }
  auto entry = reinterpret_cast<vel::app::AppEntryPoint>(module.resolve(vel::app::kAppEntryPoint));
  if (entry == nullptr) {
    std::fprintf(stderr, "orvek_connect: the app has no entry point: %s\n",
                 qPrintable(module.errorString()));
    return 1;
  }

  QQmlApplicationEngine engine;
  engine.addImportPath(QDir(programDir).filePath(QStringLiteral("data")));

  vel::app::AppHost host;
  host.engine = &engine;
  host.arguments = arguments;
  host.windowCreated = showOnFirstFrame;
  host.exit = [](int code) {
    QCoreApplication::exit(code);
  };
  host.createMedia = vel::runner::createMediaEngine;
  QObject::connect(&instance, &vel::runner::SingleInstance::activated, &application,
                   [&host](const QStringList& links) {
                     if (host.activated)
                       host.activated(links);
                   });
  entry(&host);
  const int code = QApplication::exec();
  // The QML objects go before the module's library could.
  engine.clearComponentCache();
  return code;
}
