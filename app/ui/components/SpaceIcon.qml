// A space's rounded-square icon: its picture, or its initial in white on
// the colour of its id.
import QtQuick
import App

Item {
    id: root
    property var state
    property var server
    property real size: 28
    width: size
    height: size

    MediaImage {
        anchors.fill: parent
        state: root.state
        reference: root.server && root.server.icon ? root.server.icon : ""
        radius: root.size * 0.3
        placeholder: Component {
            Rectangle {
                radius: root.size * 0.3
                color: Theme.forId(root.server ? root.server.id : 0)
                Text {
                    objectName: "spaceInitial"
                    anchors.centerIn: parent
                    text: UiText.initial(root.server ? root.server.name : "")
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: Math.max(1, root.size * 0.45)
                    font.weight: Font.ExtraBold
                }
            }
        }
    }
}
