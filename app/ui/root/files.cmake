# The root screen (restore, routing, sign-out) and the login screen.
set(VEL_UI_ROOT_SOURCES
  ui/root/root_controller.cpp
  ui/root/root_controller.hpp
  ui/root/app_lock.cpp
  ui/root/app_lock.hpp
  ui/root/keys_model.cpp
  ui/root/keys_model.hpp)
set(VEL_UI_ROOT_QML
  ui/root/AppFrame.qml
  ui/root/MessengerRoot.qml
  ui/root/RootButton.qml
  ui/root/LabeledField.qml
  ui/root/LoadingPage.qml
  ui/root/LoginScreen.qml
  ui/root/FailurePage.qml
  ui/root/BannedScreen.qml
  ui/root/SignedInView.qml
  ui/root/LockGate.qml
  ui/root/KeysScreen.qml
  ui/root/SetupFlow.qml
  ui/root/LockPage.qml
  ui/root/PinField.qml
  ui/root/PinDialog.qml
  ui/root/AppLockDialog.qml
  ui/root/BackupDialog.qml
  ui/root/RecoveryCodeDialog.qml)
set(VEL_UI_ROOT_SINGLETONS ui/root/AppFrame.qml)
