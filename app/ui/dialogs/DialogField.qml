// A one-line text field with its label above, a hint inside while empty
// and an optional icon in front.
import QtQuick
import QtQuick.Controls.Basic
import App

Column {
    id: root
    property string label
    property string hint
    property string icon
    property alias text: field.text
    property alias field: field
    property alias fieldObjectName: field.objectName
    signal accepted()
    spacing: 6

    Text {
        visible: root.label.length > 0
        text: root.label
        textFormat: Text.PlainText
        color: Theme.muted
        font.pixelSize: 12 * AppFrame.textScale
        font.weight: Font.Bold
    }
    TextField {
        id: field
        // Named by its label (its hint where it has none).
        Accessible.name: root.label.length > 0 ? root.label : root.hint
        width: parent.width
        FieldHint { text: root.hint }
        color: Theme.text
        selectionColor: Theme.accent
        selectedTextColor: "white"
        font.pixelSize: 15 * AppFrame.textScale
        leftPadding: root.icon.length > 0 ? 38 : 14
        rightPadding: 14
        topPadding: 11
        bottomPadding: 11
        onAccepted: root.accepted()
        background: Rectangle {
            implicitHeight: 44
            radius: 10
            color: Theme.input
            border.width: field.activeFocus ? 1.5 : 1
            border.color: field.activeFocus ? Theme.accent : Theme.border
            Icon {
                visible: root.icon.length > 0
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                name: root.icon
                size: 18
                color: Theme.faint
            }
        }
    }
}
