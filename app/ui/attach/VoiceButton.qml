// The composer's record button: a microphone while idle; while recording a
// red dot, the time, "Cancel" and "Send voice message"; a spinner while the
// recording goes up. `send(attachment, done)` sends the message and calls
// `done` when it went (or failed). With `uploads` (an UploadList) the
// recording's upload shows there how far it has got.
import QtQuick
import QtQuick.Controls.Basic
import App

Item {
    id: voice
    objectName: "voiceButton"
    property var state
    property var send
    property var uploads: null
    property bool busy: false
    readonly property bool recording: recorder.recording
    implicitWidth: recording ? recordingRow.implicitWidth : 36
    implicitHeight: 36

    function start() {
        if (voice.busy || recorder.recording)
            return
        recorder.start()
    }
    function finish(send) {
        if (!recorder.recording)
            return
        if (send)
            voice.busy = true
        const list = send ? voice.uploads : null
        const uploadId = list ? list.begin("voice") : 0
        const call = recorder.stop(send, uploadId)
        call.succeeded.connect(function(attachment) {
            if (list)
                list.end(uploadId)
            if (!attachment || !voice.send) {
                voice.busy = false
                return
            }
            voice.send(attachment, function() { voice.busy = false })
        })
        call.failed.connect(function(error) {
            if (list)
                list.end(uploadId)
            voice.busy = false
            if (Ui.mounted(voice))
                Ui.toast(voice, error)
        })
    }

    VoiceRecorder {
        id: recorder
        state: voice.state
        onLimitReached: voice.finish(true)
        onFailed: function(error) {
            if (Ui.mounted(voice))
                Ui.toast(voice, error)
        }
    }
    ComposerButton {
        objectName: "voiceRecord"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: !recorder.recording && !voice.busy
        icon: "mic"
        tooltip: "Record a voice message"
        enabled: voice.enabled
        onClicked: voice.start()
    }
    BusyIndicator {
        objectName: "voiceBusy"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        visible: voice.busy
        running: visible
        width: 20
        height: 20
        padding: 0
    }
    Row {
        id: recordingRow
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: recorder.recording
        spacing: 6
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: "#F2545B"
        }
        Text {
            objectName: "voiceElapsed"
            anchors.verticalCenter: parent.verticalCenter
            text: AttachText.mmss(recorder.elapsedMs)
            textFormat: Text.PlainText
            color: "#F2545B"
            font.pixelSize: 14 * AppFrame.textScale
            font.weight: Font.Bold
        }
        ComposerButton {
            objectName: "voiceCancel"
            icon: "close"
            tooltip: "Cancel"
            onClicked: voice.finish(false)
        }
        ComposerButton {
            objectName: "voiceSend"
            icon: "send"
            iconColor: Theme.accent
            tooltip: "Send voice message"
            onClicked: voice.finish(true)
        }
    }
}
