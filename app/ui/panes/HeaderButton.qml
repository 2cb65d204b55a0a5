// A round icon button of the chat pane's header, with its tooltip.
import QtQuick
import QtQuick.Controls.Basic
import App

ToolButton {
    id: button
    property string iconName
    property color iconColor: Theme.muted
    property string tip
    implicitWidth: 38
    implicitHeight: 38
    hoverEnabled: true
    PlainToolTip {
        shown: button.hovered
        text: button.tip
    }
    Accessible.name: tip
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: button.iconName
            size: 20
            color: button.iconColor
        }
    }
    background: Rectangle {
        radius: width / 2
        color: button.down ? Theme.selected : button.hovered ? Theme.hover : "transparent"
    }
}
