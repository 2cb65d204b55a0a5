// One of the viewer's reactions: the emoji in a pale circle that swells
// while pressed; releasing it sends the reaction.
import QtQuick
import App

Item {
    id: button
    property string emoji
    signal sent()
    Accessible.role: Accessible.Button
    Accessible.name: emoji
    Accessible.onPressAction: button.sent()
    width: 52
    height: 52
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(1, 1, 1, 0.12)
        scale: area.pressed ? 1.35 : 1
        Behavior on scale { NumberAnimation { duration: 140; easing.type: Easing.OutBack } }
        Text {
            anchors.centerIn: parent
            text: button.emoji
            textFormat: Text.PlainText
            font.pixelSize: 26
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onReleased: if (containsMouse) button.sent()
    }
}
