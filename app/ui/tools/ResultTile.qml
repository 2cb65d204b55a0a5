// One message as a compact row of a list: the author's avatar and name,
// the place and the time, and up to three lines of what it says. The pins
// list and the message search show their items with it.
import QtQuick
import App

Item {
    id: tile
    property var state
    // A tile row: "from", "serverId", "meta" and "subtitle".
    property var row
    property bool tappable: false
    signal tapped()
    // A row of a list, read as what it shows; its press opens the message.
    activeFocusOnTab: tappable
    Accessible.role: Accessible.ListItem
    Accessible.name: Ui.shownText(textColumn)
    Accessible.onPressAction: if (tile.tappable) tile.tapped()
    Keys.onReturnPressed: if (tile.tappable) tile.tapped()
    Keys.onEnterPressed: if (tile.tappable) tile.tapped()
    Keys.onSpacePressed: if (tile.tappable) tile.tapped()
    implicitWidth: 400
    implicitHeight: Math.max(avatar.height, textColumn.implicitHeight) + 20

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.hover
        visible: tile.tappable && area.containsMouse
    }
    MouseArea {
        id: area
        anchors.fill: parent
        enabled: tile.tappable
        hoverEnabled: tile.tappable
        cursorShape: tile.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: tile.tapped()
    }
    UserAvatar {
        id: avatar
        x: 8
        y: 10
        size: 34
        state: tile.state
        userId: tile.row ? tile.row.from : undefined
        serverId: tile.row ? tile.row.serverId : undefined
    }
    Column {
        id: textColumn
        anchors.left: avatar.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: 10
        spacing: 2
        Item {
            width: parent.width
            height: Math.max(nameLabel.implicitHeight, metaLabel.implicitHeight)
            UserName {
                id: nameLabel
                objectName: "tileName"
                width: Math.min(implicitWidth, parent.width * 0.6)
                anchors.verticalCenter: parent.verticalCenter
                state: tile.state
                userId: tile.row ? tile.row.from : undefined
                serverId: tile.row ? tile.row.serverId : undefined
                font.pixelSize: Math.round(14 * AppFrame.textScale)
                font.weight: Font.Bold
            }
            Text {
                id: metaLabel
                objectName: "tileMeta"
                anchors.left: nameLabel.right
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: tile.row ? tile.row.meta : ""
                textFormat: Text.PlainText
                color: Theme.faint
                font.pixelSize: Math.round(12 * AppFrame.textScale)
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Text {
            objectName: "tileText"
            width: parent.width
            visible: text.length > 0
            text: tile.row ? tile.row.subtitle : ""
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: Math.round(14 * AppFrame.textScale)
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
    }
    FocusRing {}
}
