// The app lock around the signed-in screens. Until the lock is built it
// passes its content through.
import QtQuick

Item {
    objectName: "lockGate"
    property var state
    // Runs the root's sign-out (the lock's "Forgot PIN?").
    property var signOut
    default property alias content: holder.data
    Item { id: holder; anchors.fill: parent }
}
