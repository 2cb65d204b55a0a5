// The chip under a message with thread replies: the first authors' avatars,
// the number of replies, the time of the last one and a chevron. A tap
// opens the thread.
import QtQuick
import App

Rectangle {
    id: chip
    property var state
    property var row
    property var serverId
    signal tapped()
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: row && row.repliesLabel ? row.repliesLabel : ""
    Accessible.description: row && row.lastReplyTime ? row.lastReplyTime : ""
    Accessible.onPressAction: chip.tapped()
    Keys.onReturnPressed: chip.tapped()
    Keys.onEnterPressed: chip.tapped()
    Keys.onSpacePressed: chip.tapped()
    objectName: "threadChip"
    implicitWidth: line.implicitWidth + 16
    implicitHeight: 30
    radius: 10
    color: Theme.raised
    border.width: 1
    border.color: Theme.border

    Row {
        id: line
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Repeater {
                model: chip.row && chip.row.threadAuthors ? chip.row.threadAuthors : []
                UserAvatar {
                    state: chip.state
                    userId: modelData
                    serverId: chip.serverId
                    size: 18
                }
            }
        }
        Text {
            objectName: "threadChipCount"
            anchors.verticalCenter: parent.verticalCenter
            text: chip.row && chip.row.repliesLabel ? chip.row.repliesLabel : ""
            textFormat: Text.PlainText
            color: Theme.accent
            font.pixelSize: 13 * AppFrame.textScale
            font.weight: Font.Bold
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.row && chip.row.lastReplyTime ? chip.row.lastReplyTime : ""
            textFormat: Text.PlainText
            color: Theme.faint
            font.pixelSize: 12 * AppFrame.textScale
        }
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron-right"
            size: 16
            color: Theme.faint
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.tapped()
    }
    FocusRing {}
}
