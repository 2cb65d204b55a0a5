// The root item of the app: the main window in the active palette's
// colours, holding the root screen and the notice strip. It starts hidden;
// the host shows it once it has its geometry. The program's start-up gives
// it the root's services (the session store, the preferences, the desktop).
import QtQuick
import QtQuick.Window
import App

Window {
    id: root
    objectName: "mainWindow"
    visible: false
    width: 1280
    height: 720
    title: "Veyra"
    color: Theme.chat

    property RootServices services: null

    MessengerRoot {
        objectName: "messengerRoot"
        anchors.fill: parent
        services: root.services
    }
    ToastHost {
        id: toasts
        Component.onCompleted: Ui.toastHost = toasts
    }
}
