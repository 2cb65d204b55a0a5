// The admin panel's servers: the site's servers, searched by name as the
// user types, with what each one is.
import QtQuick
import QtQuick.Controls.Basic
import App

Item {
    id: tab
    property var state
    property alias active: servers.active
    objectName: "adminServers"
    readonly property alias model: servers

    AdminServersModel {
        id: servers
        state: tab.state
    }

    Column {
        id: top
        anchors.top: parent.top
        anchors.topMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(760, parent.width)
        spacing: 10
        bottomPadding: 4
        DialogField {
            x: 16
            width: parent.width - 32
            icon: "search"
            hint: "Search servers"
            fieldObjectName: "adminServersSearch"
            onTextChanged: servers.query = text
        }
        Text {
            objectName: "adminServersError"
            x: 16
            width: parent.width - 32
            visible: servers.error.length > 0
            text: servers.error
            textFormat: Text.PlainText
            color: "#F2545B"
            font.pixelSize: 14 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        BusyIndicator {
            objectName: "adminServersLoading"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !servers.loaded
            running: visible
        }
        Text {
            objectName: "adminServersNone"
            width: parent.width
            visible: servers.empty
            horizontalAlignment: Text.AlignHCenter
            topPadding: 24
            text: "No servers"
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 14 * AppFrame.textScale
        }
    }

    ListView {
        id: list
        objectName: "adminServersList"
        anchors.top: top.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(760, parent.width)
        visible: servers.loaded
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        model: servers.rows
        spacing: 8
        topMargin: 8
        bottomMargin: 16
        delegate: Rectangle {
            id: card
            required property var row
            required property string key
            objectName: "adminServer_" + row.id
            x: 16
            width: ListView.view.width - 32
            height: Math.max(40, info.implicitHeight) + 24
            radius: 12
            color: Theme.raised
            border.color: Theme.border
            Accessible.role: Accessible.ListItem
            Accessible.name: row.name + ", " + row.subtitle

            Rectangle {
                id: picture
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                radius: 20
                color: Theme.forId(card.row.id)
                Text {
                    anchors.centerIn: parent
                    text: card.row.initial
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 17 * AppFrame.textScale
                    font.weight: Font.Black
                }
            }
            Column {
                id: info
                anchors.left: picture.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Flow {
                    width: parent.width
                    spacing: 6
                    Text {
                        objectName: "adminServerName_" + card.row.id
                        text: card.row.name
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 15 * AppFrame.textScale
                        font.weight: Font.Bold
                    }
                    Item {
                        visible: card.row.isPublic
                        width: publicTag.width
                        height: 18
                        TagBadge { id: publicTag; anchors.verticalCenter: parent.verticalCenter; text: "PUBLIC" }
                    }
                }
                Text {
                    objectName: "adminServerLine_" + card.row.id
                    width: parent.width
                    text: card.row.subtitle
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: 12 * AppFrame.textScale
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
