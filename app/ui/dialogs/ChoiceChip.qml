// A choice chip: an icon and a label, filled with the accent's tint while
// chosen.
import QtQuick
import QtQuick.Controls.Basic
import App

AbstractButton {
    id: chip
    // Named by its label, whatever its content shows.
    Accessible.name: text
    property string iconName
    property bool chosen: false
    leftPadding: 10
    rightPadding: 12
    topPadding: 7
    bottomPadding: 7
    hoverEnabled: true
    contentItem: Row {
        spacing: 6
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: chip.iconName
            size: 16
            color: chip.chosen ? Theme.accent : Theme.muted
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.text
            textFormat: Text.PlainText
            color: chip.chosen ? Theme.text : Theme.muted
            font.pixelSize: 13 * AppFrame.textScale
            font.weight: chip.chosen ? Font.DemiBold : Font.Normal
        }
    }
    background: Rectangle {
        radius: 8
        color: chip.chosen ? Theme.selected : (chip.hovered ? Theme.hover : "transparent")
        border.width: 1
        border.color: chip.chosen ? Theme.accent : Theme.border
    }
}
