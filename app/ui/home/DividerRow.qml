// A divider: the heading, in capitals, of the channels that follow it.
import QtQuick
import App

Item {
    id: divider
    property var state
    property var channelId
    property string heading
    property var record
    property bool mayManage: false
    implicitHeight: 32
    Accessible.role: Accessible.Heading
    Accessible.name: heading

    Icon {
        id: chevron
        anchors.left: parent.left
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron-down"
        size: 14
        color: Theme.faint
    }
    Text {
        anchors.left: chevron.right
        anchors.leftMargin: 4
        anchors.right: buttons.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        text: divider.heading
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Theme.faint
        font.pixelSize: 12 * AppFrame.textScale
        font.weight: Font.ExtraBold
        font.letterSpacing: 0.7
    }
    Row {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 2
        anchors.verticalCenter: parent.verticalCenter
        visible: divider.mayManage
        width: visible ? implicitWidth : 0
        HomeIconButton {
            objectName: "dividerAdd_" + divider.channelId
            icon: "plus"
            iconSize: 15
            iconColor: Theme.faint
            Accessible.name: "Create channel"
            onClicked: Dialogs.createChannelDialog(divider, divider.state, false)
        }
        HomeIconButton {
            objectName: "dividerSettings_" + divider.channelId
            icon: "dots"
            iconSize: 15
            iconColor: Theme.faint
            Accessible.name: "Divider settings"
            onClicked: Screens.showChannelSettings(divider, divider.state, divider.record)
        }
    }
}
