// A group conversation's avatar.
import QtQuick
import App

Rectangle {
    property var state
    property var server
    property real size: 36
    width: size
    height: size
    radius: size / 2
    color: Theme.forId(server ? server.id : 0)
}
