// One instance per user over a real local socket: the first start listens,
// a later one hands its links over, a lock and socket left by a process
// that is gone are taken over, a live first instance that does not answer
// is never taken over, and only the user can reach the socket.
#include "runner/single_instance.hpp"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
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
std::future<SingleInstance::Role> laterStart(const QString& folder, const QStringList& links,
                                             int busyWaitMs = vel::runner::kBusyWaitMs) {
  return std::async(std::launch::async, [folder, links, busyWaitMs] {
    SingleInstance second(folder, QStringLiteral("veyra"), busyWaitMs);
    return second.start(links);
  });
}

// The id of a process that has ended.
qint64 endedProcessId() {
  QProcess child;
  child.start(QStringLiteral("cat"), QStringList());
  if (!child.waitForStarted(10'000))
    return 0;
  const qint64 pid = child.processId();
  child.closeWriteChannel();
  child.waitForFinished(10'000);
  return pid;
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

  void aStalledFirstInstanceIsNeverTakenOver() {
    QTemporaryDir folder;
    SingleInstance first(folder.path(), QStringLiteral("veyra"));
    QCOMPARE(first.start({}), SingleInstance::Role::Primary);
    QSignalSpy activated(&first, &SingleInstance::activated);

    // The first instance's thread is blocked (nothing runs its event loop
    // while this one waits): its socket accepts, but nobody reads. The
    // later start gives up after its bound and does not become the first.
    auto stalled = laterStart(folder.path(), {QStringLiteral("veyra://add/stalled")}, 400);
    QCOMPARE(stalled.get(), SingleInstance::Role::Busy);
    QVERIFY(QFileInfo::exists(first.socketPath()));
    QVERIFY(QFileInfo::exists(first.lockPath()));

    // Once it runs again, the first instance still takes hand-overs.
    auto later = laterStart(folder.path(), {QStringLiteral("veyra://add/later")});
    QCOMPARE(waitFor(later), SingleInstance::Role::Secondary);
    QTRY_VERIFY(!activated.isEmpty() && activated.constLast().at(0).toStringList() ==
                                            QStringList{QStringLiteral("veyra://add/later")});
  }

  void aLiveLockWithoutASocketIsNotTakenOver() {
    // A first instance that holds the lock but does not listen yet (still
    // starting): a later start waits for it, then reports it busy.
    QTemporaryDir folder;
    QLockFile held(folder.path() + QStringLiteral("/veyra.lock"));
    QVERIFY(held.tryLock(0));
    auto role = laterStart(folder.path(), {}, 300);
    QCOMPARE(waitFor(role), SingleInstance::Role::Busy);
    QVERIFY(!QFileInfo::exists(folder.path() + QStringLiteral("/veyra.socket")));

    // It ends: the next start becomes the first.
    held.unlock();
    SingleInstance next(folder.path(), QStringLiteral("veyra"), 300);
    QCOMPARE(next.start({}), SingleInstance::Role::Primary);
  }

  void aLockAndSocketLeftByAnEndedProcessAreTakenOver() {
    QTemporaryDir folder;
    const qint64 gone = endedProcessId();
    QVERIFY(gone > 0);
    QFile lock(folder.path() + QStringLiteral("/veyra.lock"));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(gone) + "\norvek_connect\n" +
               QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();

    SingleInstance first(folder.path(), QStringLiteral("veyra"), 300);
    QCOMPARE(first.start({}), SingleInstance::Role::Primary);
    QSignalSpy activated(&first, &SingleInstance::activated);
    auto role = laterStart(folder.path(), {QStringLiteral("veyra://add/lena")});
    QCOMPARE(waitFor(role), SingleInstance::Role::Secondary);
    QTRY_COMPARE(activated.size(), 1);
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
    int secondaries = 0;
    for (auto& role : roles) {
      // A later start waits until the first one confirms, from this
      // thread's event loop.
      const SingleInstance::Role r = waitFor(role);
      primaries += r == SingleInstance::Role::Primary ? 1 : 0;
      secondaries += r == SingleInstance::Role::Secondary ? 1 : 0;
    }
    QCOMPARE(primaries, 1);
    QCOMPARE(secondaries, 3);
  }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
