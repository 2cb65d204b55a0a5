// The ringtone of voice or video calls: the list of rings with "Play".
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import App

ColumnLayout {
    id: picker
    property var state
    property bool video: false
    spacing: 6

    RingtonePickerModel {
        id: model
        state: picker.state ? picker.state : null
        video: picker.video
    }

    Row {
        spacing: 8
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: picker.video ? "video" : "phone"
            size: 18
        }
        Text {
            text: picker.video ? "Video call ringtone" : "Voice call ringtone"
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 14 * AppFrame.textScale
            font.weight: Font.DemiBold
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        CallChoice {
            id: choice
            objectName: picker.video ? "videoRingtone" : "voiceRingtone"
            Layout.fillWidth: true
            model: model.labels
            currentIndex: model.index
            onActivated: function(index) {
                if (!model.choose(index)) {
                    currentIndex = Qt.binding(function() { return model.index })
                    files.open()
                }
            }
        }
        DialogButton {
            objectName: picker.video ? "playVideoRingtone" : "playVoiceRingtone"
            text: "Play"
            onClicked: model.play()
        }
    }
    FileDialog {
        id: files
        title: "Your own sound file"
        nameFilters: ["Sound files (*.wav *.wave)", "All files (*)"]
        onAccepted: {
            const error = model.chooseFile(selectedFile)
            if (error.length > 0 && Ui.mounted(picker))
                Ui.toast(picker, error)
        }
    }
}
