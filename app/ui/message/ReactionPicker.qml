// A small picker of emoji for a reaction, over the window; a choice closes
// it and is handed on through `picked`.
import QtQuick
import QtQuick.Controls.Basic
import App

Popup {
    id: picker
    objectName: "reactionPicker"
    signal picked(string emoji)
    readonly property var choices: [
        "👍", "❤️", "😂", "😮", "😢", "🔥", "🎉", "👏",
        "🙏", "💯", "😍", "🤔", "😅", "😎", "🙌", "👀",
        "✅", "❌", "⭐", "🚀", "💡", "🤝", "😡", "🥳"
    ]
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    padding: 12
    background: Rectangle {
        color: Theme.raised
        radius: 12
        border.width: 1
        border.color: Theme.border
    }
    contentItem: Grid {
        columns: 8
        spacing: 2
        Repeater {
            model: picker.choices
            Item {
                objectName: "pickEmoji_" + index
                width: 40
                height: 40
                function pick() {
                    picker.close()
                    picker.picked(modelData)
                }
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: modelData
                Accessible.onPressAction: pick()
                Keys.onReturnPressed: pick()
                Keys.onEnterPressed: pick()
                Keys.onSpacePressed: pick()
                FocusRing {}
                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: Theme.hover
                    visible: area.containsMouse
                }
                Text {
                    anchors.centerIn: parent
                    text: modelData
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.pixelSize: 24
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: parent.pick()
                }
            }
        }
    }
}
