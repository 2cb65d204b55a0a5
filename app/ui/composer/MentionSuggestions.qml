// The people to mention while "@handle" is typed: avatar, display name and
// handle; a click picks the person.
import QtQuick
import App

Rectangle {
    id: panel
    objectName: "mentionSuggestions"
    property var state
    property var serverId
    // Maps with "user", "handle" and "name".
    property var entries: []
    signal picked(string handle)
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
                objectName: "mentionSuggestion_" + modelData.handle
                activeFocusOnTab: true
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.name + " @" + modelData.handle
                Accessible.onPressAction: panel.picked(entry.modelData.handle)
                Keys.onReturnPressed: panel.picked(entry.modelData.handle)
                Keys.onEnterPressed: panel.picked(entry.modelData.handle)
                Keys.onSpacePressed: panel.picked(entry.modelData.handle)
                FocusRing {}
                width: list.width
                height: 44
                radius: 8
                color: area.containsMouse ? Theme.hover : "transparent"
                UserAvatar {
                    id: avatar
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    state: panel.state
                    userId: entry.modelData.user
                    serverId: panel.serverId
                    size: 28
                    showStatus: true
                }
                Column {
                    anchors.left: avatar.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        width: parent.width
                        text: entry.modelData.name
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 14 * AppFrame.textScale
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        text: "@" + entry.modelData.handle
                        textFormat: Text.PlainText
                        color: Theme.faint
                        font.pixelSize: 12 * AppFrame.textScale
                        elide: Text.ElideRight
                    }
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: panel.picked(entry.modelData.handle)
                }
            }
        }
    }
}
