// The program on the desktop: the main window's close button, the tray icon
// and its menu, starting hidden with `--tray`, an orderly quit, and starting
// at login through an XDG autostart entry.
//
// Close to tray needs a tray: while the desktop offers none, closing the
// window quits and `--tray` does not hide it, since a hidden window could
// then only come back through another start.
#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QWindow;
class QSystemTrayIcon;
class QMenu;
class QTimer;
class QSocketNotifier;

namespace vel::app {

class Settings;

// The text of a failed change of the start-at-login setting, followed by the
// reason.
inline constexpr const char* kStartupSettingFailed = "Couldn't change the startup setting: ";
inline constexpr const char* kTrayTooltip = "Veyra";
inline constexpr int kTrayHideDelayMs = 300;
inline constexpr int kQuitSaveWaitMs = 3000;

// One argument of a desktop entry's Exec key, quoted by the Desktop Entry
// rules and then escaped as a string value of the key file.
[[nodiscard]] QString desktopExecArgument(const QString& argument);
// The autostart entry that starts `programPath` hidden in the tray.
[[nodiscard]] QByteArray autostartEntry(const QString& programPath);
// The entry's file in `configHome` ($XDG_CONFIG_HOME).
[[nodiscard]] QString autostartPath(const QString& configHome);
// Writes the entry atomically (temporary file, fsync, rename); the error's
// text on failure.
[[nodiscard]] std::optional<QString> writeAutostart(const QString& configHome,
                                                    const QString& programPath);
// Removes the entry; an entry already missing is no failure.
[[nodiscard]] std::optional<QString> removeAutostart(const QString& configHome);

class Desktop : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool trayAvailable READ trayAvailable NOTIFY trayChanged)

 public:
  // `pendingSave` gives the save that quit waits for.
  Desktop(Settings& settings, std::function<QFuture<void>()> pendingSave,
          QObject* parent = nullptr);
  ~Desktop() override;

  // Takes over the window's close button, sets up the tray and, with
  // `--tray` and close to tray in effect, hides the window shortly after
  // start. Once.
  void init(QWindow* window, const QStringList& arguments);

  [[nodiscard]] bool startedInTray() const { return _startedInTray; }
  [[nodiscard]] bool quitting() const { return _quitting; }
  [[nodiscard]] bool trayAvailable() const { return _tray != nullptr; }
  // The preference, in effect only while a tray icon is shown.
  [[nodiscard]] bool closeToTray() const;

  // Brings the window back: restored, shown, focused.
  Q_INVOKABLE void show();
  // Ends the program: the tray icon goes, the pending save is waited for (at
  // most 3 s), then the application's event loop exits with 0.
  Q_INVOKABLE void quit();
  // The window's close button.
  void onWindowClose();
  // From now on the signals that ask a program to end (SIGTERM from a
  // logout or `kill`, SIGINT, SIGHUP) quit as the menu does, so the pending
  // save still lands. Undone when this object goes. Once per process.
  void quitOnTerminationSignals();

  // Start at login; the failure's text (empty on success).
  Q_INVOKABLE QString setStartWithWindows(bool on);
  Q_INVOKABLE bool startsWithWindows() const;

  // Tests: where the entry goes and which program it starts; how the
  // program ends.
  void setConfigHome(const QString& folder) { _configHome = folder; }
  void setProgramPath(const QString& path) { _programPath = path; }
  void setExit(std::function<void(int)> exit) { _exit = std::move(exit); }
  [[nodiscard]] QSystemTrayIcon* tray() const { return _tray; }
  [[nodiscard]] QMenu* trayMenu() const { return _menu.get(); }

 Q_SIGNALS:
  void trayChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _setUpTray();
  void _finishQuit();

  Settings& _settings;
  std::function<QFuture<void>()> _pendingSave;
  std::function<void(int)> _exit;
  QPointer<QWindow> _window;
  QSystemTrayIcon* _tray = nullptr;
  std::unique_ptr<QMenu> _menu;
  QString _configHome;
  QString _programPath;
  QSocketNotifier* _signals = nullptr;
  bool _startedInTray = false;
  bool _quitting = false;
  bool _exited = false;
};

}  // namespace vel::app
