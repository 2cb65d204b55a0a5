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
        id: rings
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
            model: rings.labels
            currentIndex: rings.index
            onActivated: function(index) {
                if (!rings.choose(index)) {
                    currentIndex = Qt.binding(function() { return rings.index })
                    files.open()
                }
            }
        }
        DialogButton {
            objectName: picker.video ? "playVideoRingtone" : "playVoiceRingtone"
            text: "Play"
            onClicked: rings.play()
        }
    }
    FileDialog {
        id: files
        currentFolder: AttachText.startFolder(false)
        title: "Your own sound file"
        nameFilters: ["Sound files (*.wav *.wave *.mp3 *.m4a *.aac *.ogg *.opus *.flac)", "All files (*)"]
        onAccepted: {
            const error = rings.chooseFile(selectedFile)
            if (error.length > 0 && Ui.mounted(picker))
                Ui.toast(picker, error)
        }
    }
}
