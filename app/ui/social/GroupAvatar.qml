// A group conversation's avatar: a circle shaded from the colour of its id
// towards white, with a white group icon.
import QtQuick
import App

Rectangle {
    id: avatar
    property var state
    property var server
    property real size: 36
    readonly property color base: Theme.forId(server ? server.id : 0)
    width: size
    height: size
    radius: size / 2
    Accessible.role: Accessible.Graphic
    Accessible.name: server ? server.name : ""
    color: "transparent"
    // A circle turned by 45 degrees carries its left-to-right shading from
    // the top left to the bottom right.
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        rotation: 45
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: avatar.base }
            GradientStop { position: 1; color: Qt.tint(avatar.base, Qt.rgba(1, 1, 1, 0.4)) }
        }
    }
    Icon {
        anchors.centerIn: parent
        name: "group"
        size: avatar.size / 2
        color: "white"
    }
}
