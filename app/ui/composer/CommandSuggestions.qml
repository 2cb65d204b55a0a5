// The mods' commands while "/name" is typed: the name and its text; a click
// puts the command into the field.
import QtQuick
import App

Rectangle {
    id: panel
    objectName: "commandSuggestions"
    // Maps with "name" and "text".
    property var entries: []
    signal picked(string name)
    height: visible ? list.implicitHeight + 8 : 0
    radius: 12
    color: Theme.raised
    border.color: Theme.border

    Column {
        id: list
        x: 4
        y: 4
        width: parent.width - 8
        Repeater {
            model: panel.entries
            Rectangle {
                id: entry
                required property var modelData
                objectName: "commandSuggestion_" + modelData.name
                activeFocusOnTab: true
                Accessible.role: Accessible.ListItem
                Accessible.name: "/" + modelData.name
                Accessible.description: modelData.text !== undefined ? modelData.text : ""
                Accessible.onPressAction: panel.picked(entry.modelData.name)
                Keys.onReturnPressed: panel.picked(entry.modelData.name)
                Keys.onEnterPressed: panel.picked(entry.modelData.name)
                Keys.onSpacePressed: panel.picked(entry.modelData.name)
                FocusRing {}
                width: list.width
                height: 44
                radius: 8
                color: area.containsMouse ? Theme.hover : "transparent"
                Icon {
                    id: piece
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "puzzle"
                    size: 20
                    color: Theme.accent
                }
                Column {
                    anchors.left: piece.right
                    anchors.leftMargin: 12
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        width: parent.width
                        text: "/" + entry.modelData.name
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 14 * AppFrame.textScale
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        text: entry.modelData.text
                        textFormat: Text.PlainText
                        color: Theme.faint
                        font.pixelSize: 12 * AppFrame.textScale
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        wrapMode: Text.NoWrap
                    }
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: panel.picked(entry.modelData.name)
                }
            }
        }
    }
}
