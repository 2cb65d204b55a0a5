// A settings row: a muted icon, the title with a smaller line under it,
// and a switch at the end.
import QtQuick
import QtQuick.Controls.Basic
import App

Item {
    id: row
    property string iconName
    property string title
    property string subtitle
    property bool checked: false
    property bool switchEnabled: true
    property alias switchObjectName: toggle.objectName
    signal toggled(bool on)
    implicitHeight: Math.max(labels.implicitHeight, 40) + 12
    implicitWidth: 360

    Icon {
        id: icon
        anchors.verticalCenter: parent.verticalCenter
        name: row.iconName
        size: 22
        color: Theme.muted
    }
    Column {
        id: labels
        anchors.left: icon.right
        anchors.leftMargin: 14
        anchors.right: toggle.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            color: Theme.text
            wrapMode: Text.Wrap
            font.pixelSize: 14 * AppFrame.textScale
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            visible: row.subtitle.length > 0
            text: row.subtitle
            textFormat: Text.PlainText
            color: Theme.muted
            wrapMode: Text.Wrap
            font.pixelSize: Math.round(12.5 * AppFrame.textScale)
        }
    }
    Switch {
        id: toggle
        Accessible.name: row.title
        Accessible.description: row.subtitle
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        checked: row.checked
        enabled: row.switchEnabled
        padding: 0
        onToggled: row.toggled(checked)
        indicator: Rectangle {
            implicitWidth: 40
            implicitHeight: 22
            radius: 11
            opacity: toggle.enabled ? 1 : 0.45
            color: toggle.checked ? Theme.accent : Theme.input
            border.width: toggle.checked ? 0 : 1
            border.color: Theme.border
            Rectangle {
                width: 16; height: 16; radius: 8
                anchors.verticalCenter: parent.verticalCenter
                x: toggle.checked ? parent.width - width - 3 : 3
                color: toggle.checked ? "white" : Theme.muted
                Behavior on x { NumberAnimation { duration: 120 } }
            }
        }
    }
}
