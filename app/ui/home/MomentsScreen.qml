// The moments page over the whole window, with its own bar: "Moments" and
// a way back. The feed is centred and at most 720 wide.
import QtQuick
import QtQuick.Controls.Basic
import App

Popup {
    id: page
    property var state
    objectName: "momentsScreen"
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: Theme.chat }
    contentItem: Item {
        Rectangle {
            id: bar
            width: parent.width
            height: 56
            color: Theme.rail
            HomeIconButton {
                objectName: "momentsBack"
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                icon: "back"
                tooltip: "Back"
                onClicked: page.close()
            }
            Text {
                anchors.left: parent.left
                anchors.leftMargin: 60
                anchors.verticalCenter: parent.verticalCenter
                text: "Moments"
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 18 * AppFrame.textScale
                font.weight: Font.Bold
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }
        }
        MomentsPage {
            anchors.top: bar.bottom
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(720, parent.width)
            state: page.state
        }
    }
}
