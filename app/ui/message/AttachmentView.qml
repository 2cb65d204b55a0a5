// One attachment of a message, by its kind: a picture inline, a voice
// message's player, or any other file as a row.
import QtQuick
import App

Loader {
    id: view
    property var state
    property var attachment
    objectName: "attachmentView"
    readonly property string kind: attachment && attachment.k ? String(attachment.k) : "file"
    sourceComponent: kind === "image" ? imageView : kind === "voice" ? voiceView : fileView
    Component {
        id: imageView
        ImageAttachment { state: view.state; attachment: view.attachment }
    }
    Component {
        id: voiceView
        VoiceAttachment { state: view.state; attachment: view.attachment }
    }
    Component {
        id: fileView
        FileAttachment { state: view.state; attachment: view.attachment }
    }
}
