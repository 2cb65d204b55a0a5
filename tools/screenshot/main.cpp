// Renders one QML item or window to a PNG file, for reviewing screens.
// Run it under a virtual display with tools/screenshot.
//
//   qml_screenshot [--import DIR]... [--size WxH] [--palette NAME] --out FILE.png
//                  [--demo] [--wait MS] (--item NAME | --demo-item NAME | FILE.qml)
//
// --item NAME creates the App module's type NAME (e.g. Main); a file is
// loaded as it is. --demo starts an in-process development server with a
// seeded account (tools/screenshot/demo.hpp) and gives the file its started
// state as the context property `demoState` and ids to select as `demoIds`;
// --demo-item NAME (implies --demo) creates NAME with `state: demoState`. --palette makes one of
// the built-in colour palettes (e.g. "Airy", "Light") the active one before anything is drawn. The
// App module is found in the data folder beside this program unless other import folders are given.
// --wait MS lets the screen run that long (answers of the state, dialogs it opens) before the
// picture is taken.
// A root object with a `ready` property is drawn once that is true.
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/content/theme.hpp"
#include "app/desktop/engine_host.hpp"
#include "app/state/app_state.hpp"
#include "tools/screenshot/demo.hpp"

namespace {

int fail(const QString& text) {
  std::fprintf(stderr, "qml_screenshot: %s\n", qPrintable(text));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption importOption("import", "A QML import folder.", "dir");
  const QCommandLineOption itemOption("item", "A type of the App module to render.", "name");
  const QCommandLineOption sizeOption("size", "The size to render at.", "WxH", "1280x720");
  const QCommandLineOption paletteOption("palette", "The built-in palette to draw with.", "name");
  const QCommandLineOption outOption("out", "The PNG file to write.", "file");
  const QCommandLineOption demoOption("demo", "Give the QML a seeded demo account (demoState).");
  const QCommandLineOption demoItemOption(
      "demo-item", "A type of the App module to render with state: demoState.", "name");
  const QCommandLineOption waitOption(
      "wait", "Milliseconds to let the screen settle (answers, opened dialogs) before the picture.",
      "ms", "0");
  const QCommandLineOption callOption(
      "demo-call", "Put the demo user in a call (implies --demo): ring, outgoing, direct or room.",
      "kind");
  parser.addOptions({importOption, itemOption, sizeOption, paletteOption, outOption, demoOption,
                     demoItemOption, waitOption, callOption});
  parser.addPositionalArgument("file", "A QML file to render (instead of --item).");
  parser.process(app);

  const QStringList sizeParts = parser.value(sizeOption).split(QLatin1Char('x'));
  const int width = sizeParts.value(0).toInt();
  const int height = sizeParts.value(1).toInt();
  if (width <= 0 || height <= 0)
    return fail(QStringLiteral("--size wants WIDTHxHEIGHT"));
  const QString out = parser.value(outOption);
  if (out.isEmpty())
    return fail(QStringLiteral("--out is required"));

  // The demo outlives the engine: its state is what the QML binds to.
  std::unique_ptr<vel::app::demo::Demo> demo;
  if (parser.isSet(demoOption) || parser.isSet(demoItemOption) || parser.isSet(callOption)) {
    try {
      demo = vel::app::demo::Demo::start();
      if (parser.isSet(callOption))
        demo->startCall(parser.value(callOption));
    } catch (const std::exception& e) {
      return fail(QString::fromUtf8(e.what()));
    }
  }

  // The program's engine set-up: no network, emoji in colour.
  vel::app::useTextFamilies();
  QQmlEngine engine;
  vel::app::refuseNetwork(engine);
  if (demo) {
    engine.rootContext()->setContextProperty(QStringLiteral("demoState"), demo->state());
    engine.rootContext()->setContextProperty(QStringLiteral("demoIds"), demo->ids());
  }
  QStringList imports = parser.values(importOption);
  if (imports.isEmpty())
    imports << QCoreApplication::applicationDirPath() + QStringLiteral("/data");
  for (const QString& dir : imports)
    engine.addImportPath(dir);

  if (parser.isSet(paletteOption)) {
    const QString name = parser.value(paletteOption);
    const auto& palettes = vel::app::builtinPalettes();
    const auto found = std::find_if(palettes.begin(), palettes.end(),
                                    [&](const vel::app::Palette& p) { return p.name == name; });
    if (found == palettes.end())
      return fail(QStringLiteral("no built-in palette is named ") + name);
    vel::app::ThemeController::instance().apply(*found);
  }

  QQmlComponent component(&engine);
  if (parser.isSet(demoItemOption)) {
    const QByteArray source =
        "import App\n" + parser.value(demoItemOption).toUtf8() + " { state: demoState }\n";
    component.setData(source, QUrl(QStringLiteral("qrc:/qml_screenshot/item.qml")));
  } else if (parser.isSet(itemOption)) {
    const QByteArray source = "import App\n" + parser.value(itemOption).toUtf8() + " {}\n";
    component.setData(source, QUrl(QStringLiteral("qrc:/qml_screenshot/item.qml")));
  } else if (parser.positionalArguments().size() == 1) {
    component.loadUrl(QUrl::fromLocalFile(parser.positionalArguments().front()));
  } else {
    return fail(QStringLiteral("give --item NAME or one QML file"));
  }
  std::unique_ptr<QObject> object(component.create());
  if (!object)
    return fail(component.errorString());

  // A window is rendered as it is; an item is put into a window of its own.
  std::unique_ptr<QQuickWindow> ownWindow;
  auto* window = qobject_cast<QQuickWindow*>(object.get());
  if (window == nullptr) {
    auto* item = qobject_cast<QQuickItem*>(object.get());
    if (item == nullptr)
      return fail(QStringLiteral("the root object is neither a window nor an item"));
    ownWindow = std::make_unique<QQuickWindow>();
    window = ownWindow.get();
    item->setParentItem(window->contentItem());
    item->setSize(QSizeF(width, height));
  }
  window->resize(width, height);
  QObject::connect(window, &QQuickWindow::sceneGraphError, &app,
                   [](QQuickWindow::SceneGraphError, const QString& message) {
                     fail(QStringLiteral("rendering failed: ") + message);
                     QCoreApplication::exit(1);
                   });

  int result = 1;
  // The first frame is drawn once the window is exposed; a few more let
  // animations and images settle.
  int frames = 0;
  const int waitMs = std::max(0, parser.value(waitOption).toInt());
  bool settled = waitMs == 0;
  if (!settled)
    QTimer::singleShot(waitMs, &app, [&] {
      settled = true;
      window->requestUpdate();
    });
  // A root object with a `ready` property is waited for until it is true
  // (a screen that first selects something in the demo state).
  const auto waiting = [&] {
    const QVariant ready = object->property("ready");
    return ready.isValid() && !ready.toBool();
  };
  QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
    if (!settled)
      return;
    if (waiting()) {
      window->requestUpdate();
      return;
    }
    if (++frames < 3) {
      window->requestUpdate();
      return;
    }
    const QImage image = window->grabWindow();
    result = image.save(out, "PNG") ? 0 : fail(QStringLiteral("cannot write ") + out);
    QCoreApplication::exit(result);
  });
  QTimer::singleShot(30'000, &app, [] {
    fail(QStringLiteral("no frame was drawn within 30 s"));
    QCoreApplication::exit(1);
  });
  window->show();
  QGuiApplication::exec();
  QObject::disconnect(window, nullptr, &app, nullptr);
  if (demo)
    demo->finishSaves();
  return result;
}
