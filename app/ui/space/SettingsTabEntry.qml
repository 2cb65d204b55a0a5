// One tab of the settings: in the side column an icon and the label on a
// row highlighted while shown; in the row of tabs the label underlined
// while shown.
import QtQuick
import QtQuick.Controls.Basic
import App

AbstractButton {
    id: entry
    property string iconName
    property bool chosen: false
    property bool inColumn: true
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    hoverEnabled: true
    leftPadding: inColumn ? 12 : 14
    rightPadding: inColumn ? 12 : 14
    implicitHeight: inColumn ? 38 : 44
    contentItem: Row {
        spacing: 10
        Icon {
            visible: entry.inColumn
            anchors.verticalCenter: parent.verticalCenter
            name: entry.iconName
            size: 20
            color: entry.chosen ? Theme.text : Theme.muted
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: entry.text
            textFormat: Text.PlainText
            color: entry.chosen ? Theme.text : Theme.muted
            font.pixelSize: 14 * AppFrame.textScale
            font.weight: entry.chosen ? Font.DemiBold : Font.Normal
        }
    }
    background: Rectangle {
        radius: entry.inColumn ? 8 : 0
        color: entry.inColumn ? (entry.chosen ? Theme.selected : (entry.hovered ? Theme.hover : "transparent"))
                              : "transparent"
        Rectangle {
            visible: !entry.inColumn && entry.chosen
            anchors.bottom: parent.bottom
            width: parent.width
            height: 2
            color: Theme.accent
        }
    }
    FocusRing {}
}
