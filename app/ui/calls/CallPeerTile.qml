// One person of the call: their video (the whole picture, fitted) with a
// speaking border, or their avatar with a ring and a caption; the name tag
// at the bottom left. A tap opens that person's volume.
import QtQuick
import QtQuick.Controls.Basic
import App

AbstractButton {
    id: tile
    property var state
    property var user
    property bool peer: false
    property bool video: false
    property bool muted: false
    property bool speaking: false
    property string caption
    property string handle
    Accessible.role: Accessible.Button
    Accessible.name: handle
    enabled: peer
    onClicked: Screens.showPersonVolume(tile, tile.state, tile.user)

    background: Rectangle {
        radius: 18
        color: tile.video ? "black" : "#1B1E25"
    }
    contentItem: Item {
        CallVideo {
            objectName: "peerVideo"
            anchors.fill: parent
            anchors.margins: 2
            visible: tile.video
            state: tile.video && tile.state ? tile.state : null
            user: tile.user
        }
        Column {
            anchors.centerIn: parent
            visible: !tile.video
            spacing: 10
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 84 + 2 * (4 + 3)
                height: width
                radius: width / 2
                color: "transparent"
                border.width: 3
                border.color: tile.speaking ? "#23A55A" : "transparent"
                Behavior on border.color { ColorAnimation { duration: 150 } }
                UserAvatar {
                    anchors.centerIn: parent
                    state: tile.state
                    userId: tile.user
                    size: 84
                }
            }
            Text {
                objectName: "tileCaption"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: tile.caption.length > 0
                text: tile.caption
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.54)
                font.pixelSize: 13 * AppFrame.textScale
            }
        }
        CallNameTag {
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 10
            name: tile.handle
            muted: tile.muted
        }
    }
    // The speaking border of a video tile.
    Rectangle {
        visible: tile.video
        anchors.fill: parent
        anchors.margins: -3
        radius: 20
        color: "transparent"
        border.width: 3
        border.color: tile.speaking ? "#23A55A" : "transparent"
        Behavior on border.color { ColorAnimation { duration: 150 } }
    }
}
