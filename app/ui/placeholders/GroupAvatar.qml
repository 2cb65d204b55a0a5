// A group conversation's avatar: its initials on the colour of its id.
import QtQuick
import App

Rectangle {
    id: avatar
    property var state
    property var server
    property real size: 36
    width: size
    height: size
    radius: size / 2
    color: Theme.forId(server ? server.id : 0)
    Text {
        anchors.centerIn: parent
        text: UiText.initials(avatar.server ? avatar.server.name : "")
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: Math.max(1, avatar.size * 0.38)
        font.weight: Font.Bold
    }
}
