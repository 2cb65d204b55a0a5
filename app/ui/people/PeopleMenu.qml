// A small menu of text entries opened under its button: each entry is
// {key, label, danger}; choosing one closes the menu and reports its key.
import QtQuick
import QtQuick.Controls.Basic
import App

Popup {
    id: menu
    property var entries: []
    signal chosen(string key)
    padding: 6
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        color: Theme.raised
        radius: 10
        border.color: Theme.border
    }
    contentItem: Column {
        spacing: 0
        Repeater {
            model: menu.entries
            delegate: ItemDelegate {
                id: entry
                required property var modelData
                objectName: "menuEntry_" + modelData.key
                width: Math.max(180, implicitWidth)
                text: modelData.label
                Accessible.name: modelData.label
                hoverEnabled: true
                contentItem: Text {
                    text: entry.modelData.label
                    textFormat: Text.PlainText
                    color: entry.modelData.danger ? "#F2545B" : Theme.text
                    font.pixelSize: 14 * AppFrame.textScale
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 6
                    color: entry.hovered ? Theme.hover : "transparent"
                }
                onClicked: {
                    const key = entry.modelData.key
                    menu.close()
                    menu.chosen(key)
                }
            }
        }
    }
}
