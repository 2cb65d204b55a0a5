// A small conversation list standing in for the Messages screen until it is
// built: the direct conversations and the group chats, each with its
// unread count, and a button to message someone by username.
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: list
    property var state
    objectName: "conversationList"
    color: Theme.sidebar

    ConversationRows {
        id: rows
        state: list.state
    }

    Item {
        id: top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 52
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            text: "Messages"
            color: Theme.text
            font.pixelSize: 17 * AppFrame.textScale
            font.weight: Font.ExtraBold
        }
        Button {
            id: newButton
            objectName: "messageSomeone"
            Accessible.name: text
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: "Message someone"
            leftPadding: 12
            rightPadding: 12
            onClicked: Dialogs.askText(list, "Message someone", "Username", { action: "Start" },
                                       function(handle) {
                if (handle === undefined || handle === null || String(handle).trim().length === 0)
                    return
                const call = list.state.startDmByHandleFrom(String(handle).trim())
                call.failed.connect(function(error) {
                    if (Ui.mounted(list))
                        Ui.toast(list, error)
                })
            })
            contentItem: Text {
                text: newButton.text
                horizontalAlignment: Text.AlignHCenter
                color: Theme.accent
                font.pixelSize: 13 * AppFrame.textScale
                font.weight: Font.DemiBold
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitHeight: 30
                radius: 15
                color: newButton.hovered ? Theme.hover : "transparent"
                border.color: Theme.border
            }
        }
    }

    ListView {
        objectName: "conversationRows"
        anchors.top: top.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        clip: true
        model: rows.rows
        delegate: SidebarTile {
            id: tile
            required property var row
            objectName: "conversation_" + row.key
            width: ListView.view.width
            implicitHeight: 44
            selected: row.kind === "dm" ? list.state.dmPeer === row.peer
                                        : list.state.serverId === row.server
            title: row.kind === "group" ? row.name : ""
            subtitle: row.preview
            count: row.unread
            leading: Component {
                Item {
                    width: 32
                    height: 32
                    UserAvatar {
                        visible: tile.row.kind === "dm"
                        state: list.state
                        userId: tile.row.peer
                        size: 32
                        showStatus: true
                        ringColor: Theme.sidebar
                    }
                    GroupAvatar {
                        visible: tile.row.kind === "group"
                        state: list.state
                        server: tile.row.record
                        size: 32
                    }
                }
            }
            titleView: row.kind === "dm" ? peerName : null
            Component {
                id: peerName
                UserName {
                    state: list.state
                    userId: tile.row.peer
                    font.weight: Font.DemiBold
                }
            }
            onTapped: row.kind === "dm" ? list.state.selectDm(row.peer)
                                        : list.state.selectServerFrom(row.server)
        }
    }
}
