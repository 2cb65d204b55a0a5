// A drop-down of texts in the palette's input colours, with an optional
// label above it. `picked(index)` is told when the user chooses an entry.
import QtQuick
import QtQuick.Controls.Basic
import App

Column {
    id: choice
    property string label
    property alias model: box.model
    property alias currentIndex: box.currentIndex
    property alias displayText: box.displayText
    property alias boxObjectName: box.objectName
    property alias box: box
    property real boxHeight: 44
    signal picked(int index)
    spacing: 6
    Text {
        visible: choice.label.length > 0
        text: choice.label
        textFormat: Text.PlainText
        color: Theme.muted
        font.pixelSize: 12 * AppFrame.textScale
        font.weight: Font.Bold
    }
    ComboBox {
        id: box
        width: choice.width
        Accessible.name: choice.label.length > 0 ? choice.label : displayText
        font.pixelSize: 14 * AppFrame.textScale
        onActivated: function(index) { choice.picked(index) }
        contentItem: Text {
            leftPadding: 12
            rightPadding: 30
            text: box.displayText
            textFormat: Text.PlainText
            color: Theme.text
            font: box.font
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
            implicitHeight: choice.boxHeight
            radius: 10
            color: Theme.input
            border.width: box.activeFocus ? 1.5 : 1
            border.color: box.activeFocus ? Theme.accent : Theme.border
        }
        delegate: ItemDelegate {
            id: option
            required property var modelData
            required property int index
            width: box.width
            highlighted: box.highlightedIndex === index
            Accessible.name: modelData
            contentItem: Text {
                text: option.modelData
                textFormat: Text.PlainText
                color: Theme.text
                font: box.font
                elide: Text.ElideRight
            }
            background: Rectangle {
                color: option.highlighted ? Theme.hover : "transparent"
            }
        }
        popup: Popup {
            y: box.height + 4
            width: box.width
            padding: 4
            implicitHeight: Math.min(contentItem.implicitHeight + 8, 320)
            contentItem: ListView {
                clip: true
                implicitHeight: contentHeight
                model: box.popup.visible ? box.delegateModel : null
                currentIndex: box.highlightedIndex
                ScrollIndicator.vertical: ScrollIndicator {}
            }
            background: Rectangle {
                color: Theme.raised
                radius: 10
                border.color: Theme.border
            }
        }
    }
}
