// A round icon button of the composer with an optional tooltip.
import QtQuick
import QtQuick.Controls.Basic
import App

Item {
    id: button
    property string icon
    property real iconSize: 22
    property color iconColor: Theme.muted
    property string tooltip
    signal clicked()
    // Named by its tooltip.
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: tooltip
    Accessible.onPressAction: if (button.enabled) button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    Keys.onSpacePressed: button.clicked()
    implicitWidth: Math.max(28, iconSize + 14)
    implicitHeight: implicitWidth
    opacity: enabled ? 1 : 0.5

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: area.containsMouse && button.enabled ? Theme.hover : "transparent"
    }
    Icon {
        anchors.centerIn: parent
        name: button.icon
        size: button.iconSize
        color: button.iconColor
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: button.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
    PlainToolTip {
        shown: area.containsMouse
        text: button.tooltip
    }
    FocusRing {}
}
