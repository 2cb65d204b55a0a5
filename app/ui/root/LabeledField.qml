// A one-line text field with its label above and an optional help text
// below, in the palette's colours.
import QtQuick
import App
import QtQuick.Controls.Basic

Column {
    id: box
    property string label
    property string helpText
    property alias field: input
    property alias text: input.text
    signal accepted()
    spacing: 6

    Text {
        text: box.label
        textFormat: Text.PlainText
        color: Theme.muted
        font.pixelSize: 13 * AppFrame.textScale
        font.weight: Font.DemiBold
    }
    TextField {
        id: input
        objectName: box.objectName + "_input"
        // Named by its label, described by its help line.
        Accessible.name: box.label
        Accessible.description: box.helpText
        width: box.width
        color: Theme.text
        placeholderTextColor: Theme.faint
        selectionColor: Theme.accent
        font.pixelSize: 15 * AppFrame.textScale
        leftPadding: 14
        rightPadding: 14
        topPadding: 12
        bottomPadding: 12
        background: Rectangle {
            radius: 12
            color: Theme.input
            border.width: input.activeFocus ? 1.5 : 1
            border.color: input.activeFocus ? Theme.accent : Theme.border
        }
        onAccepted: box.accepted()
    }
    Text {
        visible: box.helpText !== ""
        width: box.width
        text: box.helpText
        textFormat: Text.PlainText
        color: Theme.faint
        wrapMode: Text.Wrap
        font.pixelSize: 12 * AppFrame.textScale
    }
}
