// One instance per user over a real local socket: the first start listens,
// a later one hands its links over, a socket left by a crash is cleared,
// and only the user can reach the socket.
#include "runner/single_instance.hpp"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstring>
#include <future>

#include <sys/socket.h>
#include <sys/un.h>

using vel::runner::SingleInstance;

namespace {

// A later start on another thread, as another process would run it: its
// calls block until the first instance answers.
std::future<SingleInstance::Role> laterStart(const QString& folder, const QStringList& links) {
  return std::async(std::launch::async, [folder, links] {
    SingleInstance second(folder, QStringLiteral("veyra"));
    return second.start(links);
  });
}

SingleInstance::Role waitFor(std::future<SingleInstance::Role>& role) {
  // The first instance answers from this thread's event loop.
  for (int i = 0;
       i < 200 && role.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++i)
    QTest::qWait(50);
  return role.get();
}

}  // namespace

class SingleInstanceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void laterStartsHandTheirLinksOver() {
    QTemporaryDir folder;
    SingleInstance first(folder.path(), QStringLiteral("veyra"));
    QCOMPARE(first.start({}), SingleInstance::Role::Primary);
    QSignalSpy activated(&first, &SingleInstance::activated);

    auto role = laterStart(folder.path(), {QStringLiteral("veyra://invite/abc"),
                                           QStringLiteral("veyra://add/zoë\nx")});
    QCOMPARE(waitFor(role), SingleInstance::Role::Secondary);
    QTRY_COMPARE(activated.size(), 1);
    // Line breaks cannot split one link into two.
    QCOMPARE(
        activated.at(0).at(0).toStringList(),
        (QStringList{QStringLiteral("veyra://invite/abc"), QStringLiteral("veyra://add/zoëx")}));

    // A start without links still brings the first one forward.
    auto plain = laterStart(folder.path(), {});
    QCOMPARE(waitFor(plain), SingleInstance::Role::Secondary);
    QTRY_COMPARE(activated.size(), 2);
    QCOMPARE(activated.at(1).at(0).toStringList(), QStringList());
  }

  void theSocketIsTheUsersAlone() {
    QTemporaryDir folder;
    SingleInstance first(folder.path(), QStringLiteral("veyra"));
    QCOMPARE(first.start({}), SingleInstance::Role::Primary);
    const QFileInfo socket(first.socketPath());
    QVERIFY(socket.exists());
    QCOMPARE(socket.permissions() &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
  }

  void aSocketLeftByACrashIsCleared() {
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/veyra.socket");
    // A bound socket nobody listens on any more, as a killed instance leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    QVERIFY(encoded.size() < qsizetype(sizeof(address.sun_path)));
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(path));

    SingleInstance first(folder.path(), QStringLiteral("veyra"));
    QCOMPARE(first.start({}), SingleInstance::Role::Primary);
    QSignalSpy activated(&first, &SingleInstance::activated);
    auto role = laterStart(folder.path(), {QStringLiteral("veyra://add/lena")});
    QCOMPARE(waitFor(role), SingleInstance::Role::Secondary);
    QTRY_COMPARE(activated.size(), 1);
  }

  void simultaneousStartsMakeOneFirst() {
    QTemporaryDir folder;
    std::vector<std::unique_ptr<SingleInstance>> kept(4);
    std::vector<std::future<SingleInstance::Role>> roles;
    // Each start keeps its instance alive, so a first one stays listening;
    // the later ones hand over to it, and nobody else becomes first.
    QThread* main = QThread::currentThread();
    for (auto& slot : kept)
      roles.push_back(std::async(std::launch::async, [&slot, main, path = folder.path()] {
        slot = std::make_unique<SingleInstance>(path, QStringLiteral("veyra"));
        const SingleInstance::Role role = slot->start({});
        slot->moveToThread(main);
        return role;
      }));
    int primaries = 0;
    for (auto& role : roles) {
      // A later start blocks until the first one accepts, which needs no
      // event loop: the connection is queued by the system.
      if (role.get() == SingleInstance::Role::Primary)
        ++primaries;
    }
    QCOMPARE(primaries, 1);
  }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
