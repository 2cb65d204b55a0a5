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
    ToolTip.text: tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.delay: 500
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
