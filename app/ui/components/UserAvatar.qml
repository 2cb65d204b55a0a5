// A user's round avatar with an optional presence dot.
import QtQuick

Item {
    property var state
    property var userId
    property var serverId
    property real size: 36
    property bool showStatus: false
    property var ringColor
    property bool tappable: false
    signal tapped()
    implicitWidth: size
    implicitHeight: size
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.forId(parent.userId || 0)
    }
}
