// The root item of the app: the main window in the active palette's
// colours, holding the root screen and the notice strip. It starts hidden;
// the host shows it once it has its geometry.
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

    MessengerRoot {
        anchors.fill: parent
    }
    ToastHost {
        id: toasts
        Component.onCompleted: Ui.toastHost = toasts
    }
}
