// A round icon button of the people screens, named by its tooltip; `tonal`
// gives it a filled face, `fill` a colour of its own.
import QtQuick
import QtQuick.Controls.Basic
import App

ToolButton {
    id: button
    property string iconName
    property color iconColor: Theme.muted
    property string tip
    property bool tonal: false
    property var fill
    property real size: 38
    implicitWidth: size
    implicitHeight: size
    hoverEnabled: true
    Accessible.name: tip
    PlainToolTip {
        shown: button.hovered
        text: button.tip
    }
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: button.iconName
            size: Math.round(button.size * 0.5)
            color: button.iconColor
        }
    }
    background: Rectangle {
        radius: width / 2
        opacity: button.enabled ? 1 : 0.5
        color: button.fill !== undefined && button.fill !== null ? button.fill
               : button.tonal ? Theme.input
               : button.down ? Theme.selected : button.hovered ? Theme.hover : "transparent"
        border.width: button.tonal && button.fill === undefined ? 1 : 0
        border.color: Theme.border
    }
}
