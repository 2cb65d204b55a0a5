// A stand-in for the installed program in the updater's end-to-end test,
// built once per version (VEL_STAND_IN_VERSION). Started
//   --install <server address>   it prints its version, asks the server for
//                                its update and installs it (exit 0 once the
//                                finishing helper is started, 1 on failure);
//   --finish-update ...          it is the finishing helper;
//   with no arguments            it writes its version and its own path to
//                                the FIFO named by VEL_STAND_IN_REPORT, then
//                                tells the finishing helper it is up, as the
//                                program does once its window shows.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QStringList>
#include <cstdio>
#include <memory>

#include "app/services/connect.hpp"
#include "app/services/update_finish.hpp"
#include "app/services/updater.hpp"
#include "devserver/update_feed.hpp"

namespace {

int report() {
  const QByteArray fifo = qgetenv("VEL_STAND_IN_REPORT");
  if (fifo.isEmpty())
    return 0;
  const int fd = ::open(fifo.constData(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return 4;
  const QByteArray line = QByteArray(VEL_STAND_IN_VERSION) + ' ' +
                          QFile::encodeName(QFileInfo("/proc/self/exe").canonicalFilePath()) + '\n';
  const bool ok = ::write(fd, line.constData(), static_cast<std::size_t>(line.size())) ==
                  static_cast<ssize_t>(line.size());
  ::close(fd);
  return ok ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i)
    args << QString::fromLocal8Bit(argv[i]);
  if (const std::optional<int> code = vel::app::runFinishUpdate(args))
    return *code;
  vel::app::takeUpdateStartedReport();
  if (args.size() != 2 || args[0] != QLatin1String("--install")) {
    const int code = report();
    vel::app::reportUpdateStarted();
    return code;
  }

  QCoreApplication app(argc, argv);
  std::printf("version %s\n", VEL_STAND_IN_VERSION);
  std::fflush(stdout);

  vel::app::Updater::Options options;
  options.publicKey = QByteArray::fromStdString(vel::devserver::UpdateFeed::test_public_key());
  options.persist = [] {
    std::printf("session saved\n");
    std::fflush(stdout);
    return QtFuture::makeReadyFuture();
  };
  vel::app::Updater updater(options);

  auto fail = [](const QString& message) {
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    QCoreApplication::exit(1);
  };
  auto* asked = new QFutureWatcher<std::optional<vel::app::UpdateOffer>>(&app);
  auto* installing = new QFutureWatcher<void>(&app);
  QObject::connect(installing, &QFutureWatcherBase::finished, &app, [installing, fail] {
    try {
      installing->future().waitForFinished();
      fail(QStringLiteral("the install returned"));
    } catch (const vel::app::UpdateError& e) {
      fail(e.message());
    }
  });
  QObject::connect(asked, &QFutureWatcherBase::finished, &app, [&, asked, installing] {
    const std::optional<vel::app::UpdateOffer> offer = asked->future().result();
    if (!offer || !offer->url) {
      fail(QStringLiteral("no update is published"));
      return;
    }
    installing->setFuture(updater.installUpdate(QUrl(*offer->url), offer->version));
  });
  QNetworkAccessManager net;
  asked->setFuture(vel::app::fetchUpdate(net, args[1]));
  return QCoreApplication::exec();
}
