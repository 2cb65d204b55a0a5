// The people in a voice channel's room, one line each under the channel's
// row: avatar, handle, and marks for video and muted.
import QtQuick
import App

Column {
    id: members
    objectName: "voiceRoomMembers"
    property var state
    property var channelId

    VoiceRoomModel {
        id: room
        state: members.state ? members.state : null
        channelId: members.channelId === undefined ? null : members.channelId
    }

    Repeater {
        model: room
        delegate: Item {
            id: line
            required property var user
            required property bool muted
            required property bool video
            required property string tip
            objectName: "voiceMember_" + user
            width: members.width
            height: 28
            Accessible.role: Accessible.StaticText
            Accessible.name: line.tip
            UserAvatar {
                id: face
                anchors.left: parent.left
                anchors.leftMargin: 34
                anchors.verticalCenter: parent.verticalCenter
                state: members.state
                userId: line.user
                size: 22
            }
            Text {
                anchors.left: face.right
                anchors.leftMargin: 8
                anchors.right: marks.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                text: members.state ? members.state.handleOf(line.user) : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.muted
                font.pixelSize: 13 * AppFrame.textScale
            }
            Row {
                id: marks
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Icon {
                    visible: line.video
                    name: "video"
                    size: 14
                    color: Theme.faint
                }
                Icon {
                    visible: line.muted
                    name: "mic-off"
                    size: 14
                    color: "#F2545B"
                }
            }
        }
    }
}
