// A full-width row of a setup page: an icon (a check mark once done), the
// title in bold and a chevron; outlined in the accent colour once done.
import QtQuick
import QtQuick.Controls.Basic
import App

AbstractButton {
    id: tile
    property bool done: false
    property string iconName
    Accessible.name: text
    hoverEnabled: true
    implicitHeight: 58
    leftPadding: 16
    rightPadding: 16
    background: Rectangle {
        radius: 14
        color: tile.hovered ? Theme.hover : Theme.raised
        border.width: tile.done ? 1.5 : 1
        border.color: tile.done ? Theme.accent : Theme.border
    }
    contentItem: Item {
        Icon {
            id: lead
            anchors.verticalCenter: parent.verticalCenter
            name: tile.done ? "check" : tile.iconName
            size: 22
            color: tile.done ? Theme.accent : Theme.muted
        }
        Text {
            anchors.left: lead.right
            anchors.leftMargin: 14
            anchors.right: chevron.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: tile.text
            textFormat: Text.PlainText
            color: Theme.text
            elide: Text.ElideRight
            font.pixelSize: 15 * AppFrame.textScale
            font.weight: Font.Bold
        }
        Icon {
            id: chevron
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron-right"
            size: 18
            color: Theme.muted
        }
    }
}
