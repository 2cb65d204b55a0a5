// A space's rounded square icon.
import QtQuick

Rectangle {
    property var state
    property var server
    property real size: 28
    width: size
    height: size
    radius: size * 0.3
    color: Theme.forId(server ? server.id : 0)
}
