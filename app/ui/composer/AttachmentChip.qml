// One pending attachment of the composer: an icon by its kind, its name
// and a control that removes it.
import QtQuick
import App

Rectangle {
    id: chip
    property string kind
    property string name
    property real maxWidth: 300
    signal removed()
    height: 32
    width: Math.min(maxWidth, row.implicitWidth + 20)
    radius: 10
    color: Theme.raised
    border.color: Theme.border

    Row {
        id: row
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: chip.kind === "image" ? "picture" : chip.kind === "voice" ? "mic" : "file"
            size: 16
            color: Theme.accent
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, chip.maxWidth - 70)
            text: chip.name
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 13 * AppFrame.textScale
            elide: Text.ElideMiddle
        }
        ComposerButton {
            objectName: chip.objectName + "_remove"
            anchors.verticalCenter: parent.verticalCenter
            icon: "close"
            iconSize: 14
            implicitWidth: 24
            onClicked: chip.removed()
        }
    }
}
