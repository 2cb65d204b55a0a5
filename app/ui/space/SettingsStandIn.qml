// A tab of the settings that this version does not have yet.
import QtQuick
import App

Item {
    id: root
    property string title
    objectName: "settingsStandIn"
    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 8
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 18 * AppFrame.textScale
            font.weight: Font.Bold
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "settingsStandInText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Not available in this version yet."
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 14 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
    }
}
