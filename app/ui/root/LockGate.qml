// The app lock around the signed-in screens: while locked (and the lock is
// on) the lock page covers them; they stay built underneath but hidden, so
// nothing of them takes input or focus.
import QtQuick
import App

Item {
    id: gateItem
    objectName: "lockGate"
    property var state
    // The root, whose lifecycle decides when the app was in the background.
    property var root
    // Runs the root's sign-out (the lock's "Forgot PIN?").
    property var signOut
    default property alias content: holder.data
    readonly property alias model: gateModel

    LockGateModel {
        id: gateModel
        objectName: "lockGateModel"
        root: gateItem.root
    }
    Item {
        id: holder
        objectName: "lockGateContent"
        anchors.fill: parent
        visible: !gateModel.showLock
    }
    Loader {
        anchors.fill: parent
        active: gateModel.showLock
        sourceComponent: LockPage {
            gate: gateModel
            signOut: gateItem.signOut
        }
    }
}
