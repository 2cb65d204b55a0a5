// The root item of the app: for now a placeholder window in the active
// palette's colours. It starts hidden; the host shows it once it has its
// geometry.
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

    Text {
        objectName: "placeholder"
        anchors.centerIn: parent
        text: "Veyra"
        textFormat: Text.PlainText
        color: Theme.text
        font.pixelSize: 32
    }
}
