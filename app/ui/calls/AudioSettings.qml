// "Voice & video": microphone, speaker, call volume and the two ringtones.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import App

DialogFrame {
    id: dialog
    objectName: "audioSettings"
    property var state
    title: "Voice & video"
    width: Math.min(440, parent ? parent.width - 32 : 440)
    readonly property var calls: state ? state.calls : null

    AudioSettingsModel {
        id: audio
        state: dialog.state ? dialog.state : null
    }

    contentItem: ColumnLayout {
        spacing: 10
        Row {
            spacing: 8
            Icon { name: "mic"; size: 18; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: "Microphone"
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 14 * AppFrame.textScale
                font.weight: Font.DemiBold
            }
        }
        CallChoice {
            objectName: "micChoice"
            Layout.fillWidth: true
            enabled: audio.loaded
            model: audio.inputs
            currentIndex: audio.inputIndex
            onActivated: function(index) { audio.chooseInput(index) }
        }
        Row {
            spacing: 8
            Icon { name: "speaker"; size: 18; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: "Speaker"
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 14 * AppFrame.textScale
                font.weight: Font.DemiBold
            }
        }
        CallChoice {
            objectName: "speakerChoice"
            Layout.fillWidth: true
            enabled: audio.loaded
            model: audio.outputs
            currentIndex: audio.outputIndex
            onActivated: function(index) { audio.chooseOutput(index) }
        }
        Text {
            text: "Call volume"
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 14 * AppFrame.textScale
            font.weight: Font.Bold
        }
        CallVolumeRow {
            objectName: "callVolumeRow"
            Layout.fillWidth: true
            value: dialog.calls ? dialog.calls.callVolume : 1
            valueText: audio.volumeText
            onMoved: function(value) { dialog.calls.callVolume = value }
        }
        Text {
            objectName: "deviceError"
            Layout.fillWidth: true
            visible: text.length > 0
            text: audio.deviceErrorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "#F2545B"
            font.pixelSize: 12.5 * AppFrame.textScale
        }
        RingtonePicker {
            Layout.fillWidth: true
            state: dialog.state
            video: false
        }
        RingtonePicker {
            Layout.fillWidth: true
            state: dialog.state
            video: true
        }
        Text {
            objectName: "ringError"
            Layout.fillWidth: true
            visible: text.length > 0
            text: audio.ringErrorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "#F2545B"
            font.pixelSize: 12.5 * AppFrame.textScale
        }
        Text {
            Layout.fillWidth: true
            text: "Tap someone in a call to change just their volume."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.muted
            font.pixelSize: 13 * AppFrame.textScale
        }
    }
    footer: Item {
        implicitHeight: done.implicitHeight + 22
        DialogButton {
            id: done
            objectName: "audioSettingsDone"
            anchors.right: parent.right
            anchors.rightMargin: 22
            anchors.top: parent.top
            text: "Done"
            filled: true
            onClicked: dialog.close()
        }
    }
}
