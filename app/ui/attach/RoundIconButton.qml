// A filled round icon button with a tooltip, named by the tooltip.
import QtQuick
import App

Item {
    id: button
    property string icon
    property real iconSize: 18
    property color fill: Theme.accent
    property color iconColor: "white"
    property string tooltip
    signal clicked()
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: tooltip
    Accessible.onPressAction: if (button.enabled) button.clicked()
    Keys.onReturnPressed: if (button.enabled) button.clicked()
    Keys.onEnterPressed: if (button.enabled) button.clicked()
    Keys.onSpacePressed: if (button.enabled) button.clicked()
    implicitWidth: 36
    implicitHeight: 36
    opacity: enabled ? 1 : 0.5

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: button.fill
        opacity: area.containsMouse && button.enabled ? 0.85 : 1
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
