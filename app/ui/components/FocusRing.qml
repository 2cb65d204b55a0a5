// The ring that shows which control the keyboard is on: drawn over its
// parent, with the parent's rounding, while the parent has active focus.
import QtQuick
import App

Rectangle {
    anchors.fill: parent
    z: 100
    visible: parent && parent.activeFocus
    color: "transparent"
    radius: parent && parent.radius !== undefined ? parent.radius : 6
    border.width: 2
    border.color: Theme.accent
}
