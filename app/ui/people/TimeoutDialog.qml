// How long a member is timed out: each choice answers its seconds (0 ends
// a running time-out).
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    objectName: "timeoutDialog"
    property var choices: []
    width: Math.min(360, parent ? parent.width - 32 : 360)
    contentItem: Column {
        spacing: 4
        Text {
            width: parent.width
            bottomPadding: 8
            text: "They can read but can't post or react until it ends."
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 14 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        Repeater {
            model: dialog.choices
            delegate: ItemDelegate {
                id: entry
                required property var modelData
                objectName: "timeoutChoice_" + modelData.seconds
                width: parent.width
                text: modelData.label
                Accessible.name: modelData.label
                hoverEnabled: true
                onClicked: dialog.finish(modelData.seconds)
                contentItem: Text {
                    text: entry.modelData.label
                    textFormat: Text.PlainText
                    color: entry.modelData.end ? "#23A55A" : Theme.text
                    font.pixelSize: 14 * AppFrame.textScale
                    font.weight: entry.modelData.end ? Font.DemiBold : Font.Normal
                }
                background: Rectangle {
                    radius: 8
                    color: entry.hovered ? Theme.hover : "transparent"
                }
            }
        }
    }
}
