// orvek_connect: hosts the QML engine and runs the app's root item. The app
// module is loaded from the "data" folder beside this program; the program
// does not link it. The window is shown once it has its geometry, and made
// opaque on its first frame, so no empty frame flashes.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>
#include <memory>

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("Veyra"));

  QQmlApplicationEngine engine;
  engine.addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/data"));
  QObject::connect(
      &engine, &QQmlApplicationEngine::objectCreationFailed, &application,
      [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
  engine.loadData("import App\nMain {}\n", QUrl(QStringLiteral("qrc:/orvek_connect/main.qml")));
  if (engine.rootObjects().isEmpty())
    return 1;

  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
  if (window == nullptr)
    return 1;
  window->setGeometry(10, 10, 1280, 720);
  window->setOpacity(0);
  auto shown = std::make_shared<QMetaObject::Connection>();
  *shown = QObject::connect(window, &QQuickWindow::frameSwapped, window, [window, shown] {
    window->setOpacity(1);
    QObject::disconnect(*shown);
  });
  window->show();
  return QGuiApplication::exec();
}
