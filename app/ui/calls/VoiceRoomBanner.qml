// Who is in the voice room of a conversation, with the button that joins
// or leaves it. A group conversation words it as a call and shows nothing
// while nobody is in its room.
import QtQuick
import QtQuick.Controls.Basic
import App

Item {
    id: banner
    objectName: "voiceRoomBanner"
    property var state
    property var channel
    property bool group: false
    implicitHeight: room.shown ? box.height + 10 : 0
    visible: room.shown

    VoiceRoomModel {
        id: room
        state: banner.state ? banner.state : null
        channelId: banner.channel ? banner.channel.id : null
        group: banner.group
        limited: true
    }

    Rectangle {
        id: box
        visible: room.shown
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        y: 10
        height: 52
        radius: 18
        color: room.inRoom ? Qt.rgba(0x23 / 255, 0xA5 / 255, 0x5A / 255, 0.12) : Theme.raised
        border.width: 1
        border.color: room.inRoom ? Qt.rgba(0x23 / 255, 0xA5 / 255, 0x5A / 255, 0.5) : Theme.border

        Icon {
            id: icon
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            name: room.empty ? "speaker" : "sound-wave"
            size: 20
            color: room.empty ? Theme.muted : "#23A55A"
        }
        Text {
            objectName: "voiceBannerEmpty"
            anchors.left: icon.right
            anchors.leftMargin: 10
            anchors.right: button.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            visible: room.empty
            text: room.emptyText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.text
            font.pixelSize: 13 * AppFrame.textScale
        }
        Row {
            id: avatars
            anchors.left: icon.right
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            visible: !room.empty
            spacing: 4
            Repeater {
                model: room
                delegate: UserAvatar {
                    id: face
                    required property var user
                    required property string tip
                    objectName: "voiceBannerAvatar"
                    anchors.verticalCenter: parent.verticalCenter
                    state: banner.state
                    userId: user
                    size: 28
                    HoverHandler { id: hover }
                    PlainToolTip {
                        shown: hover.hovered
                        text: face.tip
                    }
                }
            }
            Text {
                objectName: "voiceBannerMore"
                anchors.verticalCenter: parent.verticalCenter
                visible: room.more > 0
                text: "+" + room.more
                textFormat: Text.PlainText
                color: Theme.muted
                font.pixelSize: 13 * AppFrame.textScale
                font.weight: Font.DemiBold
            }
        }
        Text {
            objectName: "voiceBannerCount"
            anchors.left: avatars.right
            anchors.leftMargin: 10
            anchors.right: button.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            visible: !room.empty
            text: room.countText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.text
            font.pixelSize: 13 * AppFrame.textScale
        }
        AbstractButton {
            id: button
            objectName: "voiceBannerButton"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: buttonRow.implicitWidth + 24
            implicitHeight: 34
            hoverEnabled: true
            text: room.buttonText
            Accessible.role: Accessible.Button
            Accessible.name: text
            contentItem: Item {
                Row {
                    id: buttonRow
                    anchors.centerIn: parent
                    spacing: 6
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: room.inRoom ? "call-end" : "phone"
                        size: 16
                        color: "white"
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: button.text
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 13 * AppFrame.textScale
                        font.weight: Font.DemiBold
                    }
                }
            }
            background: Rectangle {
                radius: height / 2
                color: room.inRoom ? "#F2545B" : "#23A55A"
                opacity: button.down ? 0.8 : button.hovered ? 0.92 : 1
            }
            onClicked: {
                room.joinOrLeave().failed.connect(function(error) {
                    if (Ui.mounted(banner))
                        Ui.toast(banner, error)
                })
            }
            FocusRing {}
        }
    }
}
