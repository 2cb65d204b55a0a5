// The root item of the app: for now a placeholder window. It starts hidden;
// the host shows it once it has its geometry.
import QtQuick
import QtQuick.Window

Window {
    id: root
    objectName: "mainWindow"
    visible: false
    width: 1280
    height: 720
    title: "Veyra"
    color: "#1e1f22"

    Text {
        objectName: "placeholder"
        anchors.centerIn: parent
        text: "Veyra"
        textFormat: Text.PlainText
        color: "#f2f3f5"
        font.pixelSize: 32
    }
}
