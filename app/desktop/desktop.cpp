/*
 * Connects the window, the tray icon and the termination signals to one way of ending the program,
 * and keeps the login entry on disk. Closing the window hides it or calls quit, depending on the
 * tray and the setting at that moment; the tray menu and the signals call quit directly. quit
 * removes the tray icon, hides the window, asks for the pending save and reaches _finishQuit when
 * the save finishes or the wait runs out. _quitting and _exited make each of these two stages run
 * once. The login entry is independent of this: the file's existence is the whole state.
 */
#include "app/desktop/desktop.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/socket.h>

#include "app/services/settings.hpp"

namespace vel::app {

namespace {

QString systemError(const QString& what, int error) {
  return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// Writes all of `data` to `fd`; false with errno set on failure.
bool writeAll(int fd, const QByteArray& data) {
  qsizetype done = 0;
  while (done < data.size()) {
    // write may take fewer bytes than asked, so each round continues at `done` until the rest is
    // written.
    const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
    if (n < 0) {
      // A signal interrupted the call before it wrote anything, so the same range is tried again.
      if (errno == EINTR)
        continue;
      return false;
    }
    done += n;
  }
  return true;
}

QIcon trayIcon() {
  // The mark of the program, drawn: a filled circle with a "V".
  QPixmap pixmap(64, 64);
  // A new pixmap has undefined content; without this the corners around the circle could show
  // garbage.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0xFF5865F2));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(2, 2, 60, 60);
  QFont font = painter.font();
  font.setPixelSize(40);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("V"));
  painter.end();
  return QIcon(pixmap);
}

}  // namespace

// Two layers of escaping, applied in the reverse of the order a reader undoes them. For a$b the
// first pass gives "a\$b" with its quotes, and the second doubles the backslash to "a\\$b". A
// backslash in the path therefore ends up as four. Swapping the passes would leave the Exec
// backslashes unescaped in the file.
QString desktopExecArgument(const QString& argument) {
  // Inside double quotes, '"', '`', '$' and '\' take a backslash; '%' is a
  // field code everywhere and is doubled.
  QString quoted = QStringLiteral("\"");
  for (const QChar c : argument) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
        c == QLatin1Char('\\'))
      quoted += QLatin1Char('\\');
    if (c == QLatin1Char('%'))
      quoted += QLatin1Char('%');
    quoted += c;
  }
  quoted += QLatin1Char('"');
  // The key file's own escapes of a string value.
  QString value;
  for (const QChar c : quoted) {
    if (c == QLatin1Char('\\'))
      value += QStringLiteral("\\\\");
    else if (c == QLatin1Char('\n'))
      value += QStringLiteral("\\n");
    else if (c == QLatin1Char('\t'))
      value += QStringLiteral("\\t");
    else if (c == QLatin1Char('\r'))
      value += QStringLiteral("\\r");
    else
      value += c;
  }
  return value;
}

QByteArray autostartEntry(const QString& programPath) {
  QString text = QStringLiteral(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Veyra\n"
      "Comment=Start Veyra in the tray at login\n");
  // Only the path is quoted; --tray stays outside the quotes so that it arrives as an argument of
  // its own.
  text += QStringLiteral("Exec=") + desktopExecArgument(programPath) + QStringLiteral(" --tray\n");
  text += QStringLiteral("Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  return text.toUtf8();
}

QString autostartPath(const QString& configHome) {
  return configHome + QStringLiteral("/autostart/veyra.desktop");
}

std::optional<QString> writeAutostart(const QString& configHome, const QString& programPath) {
  const QString path = autostartPath(configHome);
  const QString folder = QFileInfo(path).path();
  if (!QDir().mkpath(folder))
    return QStringLiteral("cannot create the folder ") + folder;
  const QByteArray target = QFile::encodeName(path);
  // The temporary file sits beside the target because rename is atomic only within one file
  // system; the process id keeps two running programs from writing the same one.
  const QByteArray temp = target + ".tmp." + QByteArray::number(::getpid());
  const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return systemError(QStringLiteral("cannot write ") + QFile::decodeName(temp), errno);
  // The data is synced before the rename, otherwise a crash could leave the final name on an empty
  // or partial file.
  if (!writeAll(fd, autostartEntry(programPath)) || ::fsync(fd) != 0) {
    // Kept now because close and unlink may overwrite errno before the message is built.
    const int error = errno;
    ::close(fd);
    ::unlink(temp.constData());
    return systemError(QStringLiteral("cannot write ") + QFile::decodeName(temp), error);
  }
  ::close(fd);
  if (::rename(temp.constData(), target.constData()) != 0) {
    const int error = errno;
    ::unlink(temp.constData());
    return systemError(QStringLiteral("cannot replace ") + path, error);
  }
  // Syncing the folder makes the rename itself survive a crash. The entry is already in place, so
  // a failure here is not reported.
  const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return std::nullopt;
}

std::optional<QString> removeAutostart(const QString& configHome) {
  const QByteArray path = QFile::encodeName(autostartPath(configHome));
  if (::unlink(path.constData()) != 0 && errno != ENOENT)
    return systemError(QStringLiteral("cannot remove ") + QFile::decodeName(path), errno);
  return std::nullopt;
}

// ---------------------------------------------------------------- Desktop

namespace {

// The handler only writes one byte to this pair's far end; the event loop
// reads it and quits in order.
int gTerminationPair[2] = {-1, -1};
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// May interrupt any code at any point, so it sticks to write, which is async-signal-safe, and
// restores errno for the code it interrupted. Qt calls and logging have to wait for the notifier
// in the event loop.
void onTerminationSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pair already holds a wake-up: losing this one loses nothing.
  [[maybe_unused]] const ssize_t written = ::write(gTerminationPair[1], &byte, 1);
  errno = saved;
}

// Also takes SIG_DFL, with which the destructor gives the signals back their default action.
void setTerminationHandler(void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kTerminationSignals)
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

// `settings` is kept as a reference and must outlive this object. The application object must
// already exist, since the program path is read from it here.
Desktop::Desktop(Settings& settings, std::function<QFuture<void>()> pendingSave, QObject* parent)
    : QObject(parent),
      _settings(settings),
      _pendingSave(std::move(pendingSave)),
      _exit([](int code) { QCoreApplication::exit(code); }),
      _configHome(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)),
      _programPath(QCoreApplication::applicationFilePath()) {}

// The tray icon has no parent, so it is deleted here, while the menu it points to still exists.
// After quit _tray is null and the delete does nothing.
Desktop::~Desktop() {
  if (_signals != nullptr)
    setTerminationHandler(SIG_DFL);
  delete _tray;
}

void Desktop::quitOnTerminationSignals() {
  if (_signals != nullptr)
    return;
  // The pair belongs to the process and is not closed with this object, so a later Desktop reuses
  // it. Non-blocking matters at both ends: the handler must not stall on a full pair, and the
  // reading loop below ends when the pair is empty.
  if (gTerminationPair[0] < 0 &&
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gTerminationPair) != 0) {
    qWarning("cannot watch for termination signals: %s", std::strerror(errno));
    return;
  }
  _signals = new QSocketNotifier(gTerminationPair[0], QSocketNotifier::Read, this);
  connect(_signals, &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    // Empties the pair, so several signals in a row lead to one wake-up; further ones find
    // _quitting set.
    while (::read(gTerminationPair[0], bytes, sizeof bytes) > 0) {
    }
    qInfo("asked to end: quitting after the pending save");
    quit();
  });
  // Installed last, once the pair and its notifier are ready to receive the byte.
  setTerminationHandler(onTerminationSignal);
}

bool Desktop::closeToTray() const {
  return _tray != nullptr && _settings.closeToTray();
}

void Desktop::init(QWindow* window, const QStringList& arguments) {
  _startedInTray = arguments.contains(QStringLiteral("--tray"));
  _window = window;
  if (window != nullptr)
    window->installEventFilter(this);
  // Must come before the closeToTray test below, which is false until _tray is set.
  _setUpTray();
  if (_startedInTray && closeToTray()) {
    QTimer::singleShot(kTrayHideDelayMs, this, [this] {
      // Checked again after the delay: the window may have been destroyed, which clears the
      // QPointer, or quit may have begun.
      if (_window && !_quitting) {
        _window->hide();
        qInfo("started in the tray: window hidden");
      }
    });
  }
}

void Desktop::_setUpTray() {
  // Asked once, from init: without a tray at this point _tray stays null and closeToTray stays
  // false.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    qInfo("no system tray: closing the window quits");
    return;
  }
  _menu = std::make_unique<QMenu>();
  QAction* open = _menu->addAction(QStringLiteral("Open Veyra"));
  open->setObjectName(QStringLiteral("open"));
  _menu->addSeparator();
  QAction* quitAction = _menu->addAction(QStringLiteral("Quit"));
  quitAction->setObjectName(QStringLiteral("quit"));
  connect(open, &QAction::triggered, this, &Desktop::show);
  connect(quitAction, &QAction::triggered, this, &Desktop::quit);

  _tray = new QSystemTrayIcon(trayIcon());
  _tray->setToolTip(QLatin1String(kTrayTooltip));
  // The icon does not take ownership of the menu; _menu keeps it alive.
  _tray->setContextMenu(_menu.get());
  connect(_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger)
      show();
  });
  _tray->show();
  Q_EMIT trayChanged();
}

// Swallows the close event so the window does not close by itself; onWindowClose alone decides
// what happens. This holds during quit too, when that method does nothing.
bool Desktop::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _window && event->type() == QEvent::Close) {
    event->ignore();
    onWindowClose();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void Desktop::onWindowClose() {
  if (_quitting)
    return;
  if (closeToTray()) {
    if (_window)
      _window->hide();
  } else {
    quit();
  }
}

void Desktop::show() {
  if (!_window)
    return;
  if (_window->windowStates() & Qt::WindowMinimized)
    _window->setWindowStates(_window->windowStates() & ~Qt::WindowMinimized);
  _window->show();
  _window->raise();
  _window->requestActivate();
}

void Desktop::quit() {
  if (_quitting)
    return;
  // Set before anything else, so a close event, a second signal or the delayed hide that arrives
  // during the wait changes nothing.
  _quitting = true;
  if (_tray != nullptr) {
    _tray->hide();
    // Deleted later rather than now, because quit may be running from a signal of the tray or its
    // menu. The pointer is cleared at once so that trayAvailable is already false when trayChanged
    // goes out.
    _tray->deleteLater();
    _tray = nullptr;
    Q_EMIT trayChanged();
  }
  if (_window)
    _window->hide();
  // The last save of the session must land before the program ends; a
  // save that hangs does not keep it from ending.
  const QFuture<void> saving = _pendingSave ? _pendingSave() : QFuture<void>();
  if (!saving.isValid() || saving.isFinished()) {
    _finishQuit();
    return;
  }
  auto* watcher = new QFutureWatcher<void>(this);
  // Connected before setFuture, so a save that finishes in between is not missed. A failed save
  // also reports finished and so ends the program.
  connect(watcher, &QFutureWatcher<void>::finished, this, &Desktop::_finishQuit);
  watcher->setFuture(saving);
  // Whichever comes first ends the program: a save of 1 s ends it after 1 s, one of 10 s after the
  // 3000 ms of kQuitSaveWaitMs.
  QTimer::singleShot(kQuitSaveWaitMs, this, [this] {
    qWarning("quitting without waiting longer for the session save");
    _finishQuit();
  });
}

// Both the watcher and the timer can arrive here; _exited lets only the first one call _exit.
void Desktop::_finishQuit() {
  if (_exited)
    return;
  _exited = true;
  // Through the event loop's own exit, so the program's shutdown (the
  // core's included) runs as on any normal end.
  _exit(0);
}

// Returns an empty string on success, so a caller tests the text to learn the outcome. Nothing is
// cached: the file written or removed here is what startsWithWindows looks for.
QString Desktop::setStartWithWindows(bool on) {
  const std::optional<QString> failure =
      on ? writeAutostart(_configHome, _programPath) : removeAutostart(_configHome);
  // A failed removal is reported too: the entry would still start the
  // program at the next login.
  if (failure)
    return QLatin1String(kStartupSettingFailed) + failure->trimmed();
  return {};
}

bool Desktop::startsWithWindows() const {
  // Tests only that the entry exists; its content and the program it names are not read.
  return QFileInfo::exists(autostartPath(_configHome));
}

}  // namespace vel::app
