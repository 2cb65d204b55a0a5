#include "app/desktop/engine_host.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QRawFont>

namespace vel::app {

namespace {

// A reply that fails at once, from the event loop, without a connection.
class RefusedReply final : public QNetworkReply {
 public:
  RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request,
               QObject* parent)
      : QNetworkReply(parent) {
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    setError(ContentAccessDenied, QStringLiteral("this window loads nothing from the network"));
    open(QIODevice::ReadOnly);
    setFinished(true);
    QMetaObject::invokeMethod(
        this,
        [this] {
          Q_EMIT errorOccurred(error());
          Q_EMIT finished();
        },
        Qt::QueuedConnection);
  }
  void abort() override {}

 protected:
  qint64 readData(char*, qint64) override { return -1; }
};

class RefusingManager final : public QNetworkAccessManager {
 public:
  using QNetworkAccessManager::QNetworkAccessManager;

 protected:
  QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                               QIODevice*) override {
    return new RefusedReply(operation, request, this);
  }
};

// The engine asks from its loader threads too: each manager is new and
// owned by the engine's parent object.
class RefusingFactory final : public QQmlNetworkAccessManagerFactory {
 public:
  QNetworkAccessManager* create(QObject* parent) override { return new RefusingManager(parent); }
};

}  // namespace

void refuseNetwork(QQmlEngine& engine) {
  // Stateless, and it must outlive every engine it is given.
  static RefusingFactory factory;
  engine.setNetworkAccessManagerFactory(&factory);
}

QStringList textFamilies(const QString& systemFamily, bool systemHasEmoji,
                         const QStringList& installed) {
  QStringList families;
  const QString plain = QStringLiteral("Noto Sans");
  families << (systemHasEmoji && installed.contains(plain) ? plain : systemFamily);
  for (const QString& emoji :
       {QStringLiteral("Noto Color Emoji"), QStringLiteral("Segoe UI Emoji")}) {
    if (installed.contains(emoji)) {
      families << emoji;
      break;
    }
  }
  return families;
}

void useTextFamilies() {
  QFont font = QGuiApplication::font();
  // The family the system's face resolves to ("Sans Serif" is only an
  // alias); a family that is not found would hand the lead to the next one.
  const QString system = QFontInfo(font).family();
  const bool ownEmoji = QRawFont::fromFont(QFont(system)).supportsCharacter(char32_t{0x1F602});
  font.setFamilies(textFamilies(system, ownEmoji, QFontDatabase::families()));
  QGuiApplication::setFont(font);
}

}  // namespace vel::app
