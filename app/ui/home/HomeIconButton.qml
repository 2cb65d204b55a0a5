// A round icon button of the shell with an optional tooltip, a tonal
// (tinted) background and a small dot badge.
import QtQuick
import App
import QtQuick.Controls.Basic

Item {
    id: button
    property string icon
    property real iconSize: 20
    property color iconColor: Theme.muted
    property string tooltip
    property bool tonal: false
    property bool dot: false
    signal clicked()
    // Named by its tooltip.
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: tooltip
    Accessible.onPressAction: button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    Keys.onSpacePressed: button.clicked()
    implicitWidth: Math.max(28, iconSize + 14)
    implicitHeight: implicitWidth

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: button.tonal ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, area.containsMouse ? 0.3 : 0.2)
                            : (area.containsMouse ? Theme.hover : "transparent")
        Behavior on color { ColorAnimation { duration: 120 } }
    }
    Icon {
        anchors.centerIn: parent
        name: button.icon
        size: button.iconSize
        color: button.tonal ? Theme.accent : button.iconColor
    }
    Rectangle {
        visible: button.dot
        width: 8
        height: 8
        radius: 4
        color: Theme.accent
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 3
        anchors.rightMargin: 3
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
    PlainToolTip {
        shown: area.containsMouse
        text: button.tooltip
    }
    FocusRing {}
}
