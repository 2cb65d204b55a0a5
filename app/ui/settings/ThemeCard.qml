// The preview card of one palette: a miniature window in the palette's own
// colours (rail, sidebar with its rows, the chat with two lines and the
// input bar with the accent dot) and the palette's name under it.
import QtQuick
import QtQuick.Controls.Basic
import App

AbstractButton {
    id: card
    // One entry of AppearanceModel.themes.
    property var palette
    property bool selected: false
    objectName: "themeCard_" + (palette ? palette.name : "")
    text: palette ? palette.name : ""
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: selected
    width: 150
    padding: 8
    hoverEnabled: true

    background: Rectangle {
        radius: 14
        color: card.hovered ? Theme.hover : "transparent"
        border.width: card.selected ? 3 : 1
        border.color: card.selected ? Theme.accent : Theme.border
    }
    contentItem: Column {
        spacing: 8
        Rectangle {
            width: parent.width
            height: 84
            radius: 10
            color: card.palette ? card.palette.chat : "transparent"
            clip: true
            Rectangle {
                id: rail
                width: 18
                height: parent.height
                radius: 10
                color: card.palette ? card.palette.rail : "transparent"
                Rectangle { anchors.right: parent.right; width: 10; height: parent.height; color: parent.color }
            }
            Rectangle {
                id: sidebar
                x: rail.width
                width: 36
                height: parent.height
                color: card.palette ? card.palette.sidebar : "transparent"
                Column {
                    x: 5
                    y: 10
                    spacing: 5
                    Repeater {
                        model: 4
                        Rectangle {
                            width: 26 - index * 3
                            height: 5
                            radius: 2.5
                            color: card.palette ? card.palette.faint : "transparent"
                        }
                    }
                }
            }
            Item {
                x: sidebar.x + sidebar.width
                width: parent.width - x
                height: parent.height
                Rectangle {
                    x: 8; y: 12
                    width: 40; height: 6; radius: 3
                    color: card.palette ? card.palette.text : "transparent"
                }
                Rectangle {
                    x: 8; y: 24
                    width: Math.min(60, parent.width - 16); height: 5; radius: 2.5
                    color: card.palette ? card.palette.muted : "transparent"
                }
                Rectangle {
                    x: 6
                    width: parent.width - 12
                    height: 14
                    radius: 7
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                    color: card.palette ? card.palette.input : "transparent"
                    Rectangle {
                        width: 8; height: 8; radius: 4
                        anchors.right: parent.right
                        anchors.rightMargin: 3
                        anchors.verticalCenter: parent.verticalCenter
                        color: card.palette ? card.palette.accent : "transparent"
                    }
                }
            }
        }
        Text {
            width: parent.width
            text: card.text
            textFormat: Text.PlainText
            color: Theme.text
            elide: Text.ElideRight
            font.pixelSize: 13 * AppFrame.textScale
            font.weight: Font.Bold
        }
    }
}
