// One row of the conversation list: the avatar, the title with the short
// time at its right, and the preview with the unread pill.
import QtQuick
import App

Rectangle {
    id: tile
    property bool selected: false
    property Component avatar
    property string title
    property Component titleView
    property string preview
    property string timeText
    property int unread: 0
    property string unreadText
    signal tapped()
    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    Accessible.name: titleView !== null ? Ui.shownText(titleLoader.item) : title
    Accessible.description: preview
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: tile.tapped()
    Keys.onReturnPressed: tile.tapped()
    Keys.onEnterPressed: tile.tapped()
    Keys.onSpacePressed: tile.tapped()
    implicitHeight: 64
    radius: 16
    color: selected ? Theme.selected : (area.containsMouse ? Theme.hover : "transparent")
    Behavior on color { ColorAnimation { duration: 140 } }

    Loader {
        id: avatarLoader
        anchors.left: parent.left
        anchors.leftMargin: 9
        anchors.verticalCenter: parent.verticalCenter
        width: 46
        height: 46
        sourceComponent: tile.avatar
    }
    Item {
        anchors.left: avatarLoader.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        height: top.height + 3 + bottom.height
        Item {
            id: top
            width: parent.width
            height: Math.max(titleText.implicitHeight, time.implicitHeight)
            Loader {
                id: titleLoader
                anchors.left: parent.left
                anchors.right: time.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: tile.titleView
                visible: tile.titleView !== null
            }
            Text {
                id: titleText
                visible: tile.titleView === null
                anchors.left: parent.left
                anchors.right: time.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: tile.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.text
                font.pixelSize: 15 * AppFrame.textScale
                font.weight: Font.Bold
            }
            Text {
                id: time
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: tile.timeText.length > 0
                width: visible ? implicitWidth : 0
                text: tile.timeText
                textFormat: Text.PlainText
                color: Theme.faint
                font.pixelSize: 12 * AppFrame.textScale
            }
        }
        Item {
            id: bottom
            anchors.top: top.bottom
            anchors.topMargin: 3
            width: parent.width
            height: previewText.implicitHeight
            Text {
                id: previewText
                anchors.left: parent.left
                anchors.right: pill.left
                anchors.rightMargin: pill.visible ? 8 : 0
                text: tile.preview
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: tile.unread > 0 ? Theme.text : Theme.muted
                font.pixelSize: 13.5 * AppFrame.textScale
                font.weight: tile.unread > 0 ? Font.DemiBold : Font.Normal
            }
            Rectangle {
                id: pill
                objectName: "unreadPill"
                visible: tile.unread > 0
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: visible ? Math.max(20, pillText.implicitWidth + 12) : 0
                height: 20
                radius: 10
                color: Theme.accent
                Text {
                    id: pillText
                    anchors.centerIn: parent
                    text: tile.unreadText
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 11.5 * AppFrame.textScale
                    font.weight: Font.Bold
                }
            }
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.tapped()
    }
}
