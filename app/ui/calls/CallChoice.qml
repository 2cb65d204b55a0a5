// A drop-down list of the calls' dialogs in the palette's colours; its
// entries are plain texts.
import QtQuick
import QtQuick.Controls.Basic
import App

ComboBox {
    id: box
    implicitHeight: 38
    Accessible.name: displayText
    contentItem: Text {
        leftPadding: 12
        rightPadding: 30
        text: box.displayText
        textFormat: Text.PlainText
        color: Theme.text
        font.pixelSize: 14 * AppFrame.textScale
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Icon {
        x: box.width - width - 10
        y: (box.height - height) / 2
        name: "chevron-down"
        size: 16
        color: Theme.muted
    }
    background: Rectangle {
        radius: 10
        color: Theme.input
        border.width: 1
        border.color: box.activeFocus ? Theme.accent : Theme.border
    }
    delegate: ItemDelegate {
        id: entry
        required property int index
        required property var modelData
        width: box.width
        highlighted: box.highlightedIndex === index
        Accessible.name: String(modelData)
        contentItem: Text {
            text: String(entry.modelData)
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 14 * AppFrame.textScale
            elide: Text.ElideRight
        }
        background: Rectangle {
            color: entry.highlighted ? Theme.hover : "transparent"
        }
    }
    popup.background: Rectangle {
        radius: 10
        color: Theme.raised
        border.width: 1
        border.color: Theme.border
    }
}
