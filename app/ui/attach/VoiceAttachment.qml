// A voice message of a message row: play or pause, how much is played,
// and the time (the position while it plays or once started, else the
// length).
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: bar
    objectName: "voiceAttachment"
    property var state
    property var attachment
    width: 260
    implicitWidth: 260
    implicitHeight: 48
    height: implicitHeight
    radius: 24
    color: Theme.raised
    Accessible.role: Accessible.Grouping
    Accessible.name: "Voice message, " + player.timeText

    VoicePlayer {
        id: player
        state: bar.state
        attachment: bar.attachment ? bar.attachment : ({})
        onFailed: function(error) {
            if (Ui.mounted(bar))
                Ui.toast(bar, error)
        }
    }
    RoundIconButton {
        id: playButton
        objectName: "voicePlay"
        anchors.left: parent.left
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        icon: player.playing ? "pause" : "play"
        iconSize: 16
        tooltip: player.playing ? "Pause" : "Play"
        enabled: !player.busy
        opacity: 1
        onClicked: player.toggle()
        BusyIndicator {
            anchors.centerIn: parent
            visible: player.busy
            running: visible
            width: 18
            height: 18
            padding: 0
        }
    }
    Rectangle {
        id: track
        objectName: "voiceProgress"
        anchors.left: playButton.right
        anchors.leftMargin: 10
        anchors.right: time.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        height: 4
        radius: 2
        color: Theme.border
        Rectangle {
            width: parent.width * player.share
            height: parent.height
            radius: 2
            color: Theme.accent
        }
    }
    Text {
        id: time
        objectName: "voiceTime"
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        text: player.timeText
        textFormat: Text.PlainText
        color: Theme.muted
        font.pixelSize: 12 * AppFrame.textScale
    }
}
