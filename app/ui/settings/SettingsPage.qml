// A full page over the window: a title bar with a back arrow, its title and
// room for actions, and the content under it. Leaving it (the arrow,
// Escape) closes it; it destroys itself once closed.
import QtQuick
import QtQuick.Controls.Basic
import App

Popup {
    id: pageFrame
    property string title
    default property alias content: body.data
    property alias actions: actionRow.data
    x: 0
    y: 0
    width: parent ? parent.width : 800
    height: parent ? parent.height : 600
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: Theme.chat }

    contentItem: Item {
        Rectangle {
            id: bar
            width: parent.width
            height: 56
            color: Theme.sidebar
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
            AbstractButton {
                id: back
                objectName: "settingsPageBack"
                Accessible.name: "Back"
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                hoverEnabled: true
                background: Rectangle { radius: 20; color: back.hovered ? Theme.hover : "transparent" }
                contentItem: Icon { name: "back"; size: 20; color: Theme.text }
                onClicked: pageFrame.close()
                PlainToolTip { text: "Back"; shown: back.hovered }
            }
            Text {
                anchors.left: back.right
                anchors.leftMargin: 8
                anchors.right: actionRow.left
                anchors.verticalCenter: parent.verticalCenter
                text: pageFrame.title
                textFormat: Text.PlainText
                color: Theme.text
                elide: Text.ElideRight
                font.pixelSize: 18 * AppFrame.textScale
                font.weight: Font.Bold
            }
            Row {
                id: actionRow
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
            }
        }
        Item {
            id: body
            anchors.top: bar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
        }
    }
}
