// Who types here: nothing when nobody does; one person's name, or how many
// people, after the typing dots. Its height follows smoothly.
import QtQuick
import App

Item {
    id: line
    property var model  // a TypingLine
    property var state
    property var serverId
    readonly property bool shown: model && model.count > 0
    objectName: "typingLine"
    clip: true
    height: shown ? 24 : 0
    Behavior on height { NumberAnimation { duration: 150 } }

    Row {
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        visible: line.shown
        Dots { anchors.verticalCenter: parent.verticalCenter }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            UserName {
                objectName: "typingName"
                visible: line.model && line.model.count === 1
                state: line.state
                userId: line.model && line.model.count === 1 ? line.model.users[0] : undefined
                serverId: line.serverId
                font.pixelSize: Math.round(12.5 * AppFrame.textScale)
                font.weight: Font.Bold
            }
            Text {
                objectName: "typingText"
                text: line.model ? line.model.suffix : ""
                textFormat: Text.PlainText
                color: Theme.muted
                font.pixelSize: Math.round(12.5 * AppFrame.textScale)
            }
        }
    }
}
