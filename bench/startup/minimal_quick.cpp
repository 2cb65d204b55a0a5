// The floor of the start-up benchmark: the smallest Qt Quick program that
// shows one window of the main window's size. It prints "first-frame" once
// its first frame has been drawn and then idles until it is stopped.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QQmlApplicationEngine engine;
  engine.loadData(
      "import QtQuick\n"
      "Window { visible: true; width: 1280; height: 720; color: \"#1b1e24\"\n"
      "  Text { anchors.centerIn: parent; text: \"Veyra\"; color: \"white\" } }\n",
      QUrl(QStringLiteral("qrc:/minimal.qml")));
  if (engine.rootObjects().isEmpty())
    return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
  if (window == nullptr)
    return 1;
  auto frame = std::make_shared<QMetaObject::Connection>();
  *frame = QObject::connect(window, &QQuickWindow::frameSwapped, window, [frame] {
    QObject::disconnect(*frame);
    std::printf("first-frame\n");
    std::fflush(stdout);
  });
  return QGuiApplication::exec();
}
