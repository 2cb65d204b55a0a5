// A tab of the admin panel: an icon and the label, in the accent colour
// with the accent line under it while shown, else muted.
import QtQuick
import QtQuick.Controls.Basic
import App

AbstractButton {
    id: tab
    property string iconName
    property bool chosen: false
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    hoverEnabled: true
    leftPadding: 14
    rightPadding: 14
    implicitHeight: 44
    readonly property color ink: chosen ? Theme.accent : (hovered ? Theme.text : Theme.muted)
    contentItem: Row {
        spacing: 8
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: tab.iconName
            size: 18
            color: tab.ink
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: tab.text
            textFormat: Text.PlainText
            color: tab.ink
            font.pixelSize: 14 * AppFrame.textScale
            font.weight: Font.DemiBold
        }
    }
    background: Item {
        Rectangle {
            visible: tab.chosen
            anchors.bottom: parent.bottom
            width: parent.width
            height: 2
            color: Theme.accent
        }
    }
    FocusRing {}
}
