// The "Messages" column: the header with its two buttons, the search, and
// the list of the moments strip, the friends row and the direct and group
// conversations, newest first.
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: list
    property var state
    // The text in the search field.
    property alias searchText: searchField.text
    objectName: "conversationList"
    color: Theme.sidebar

    ConversationListModel {
        id: conv
        state: list.state
    }

    function messageSomeone() {
        Dialogs.askText(list, "Message someone", "Username", { action: "Start" }, function(handle) {
            if (handle === undefined || handle === null || String(handle).trim().length === 0)
                return
            Social.report(list, list.state.startDmByHandleFrom(String(handle).trim()))
        })
    }

    Item {
        id: top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 60
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "Messages"
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 22 * AppFrame.textScale
            font.weight: Font.ExtraBold
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            HomeIconButton {
                objectName: "newGroupButton"
                icon: "group"
                tooltip: "New group chat"
                onClicked: Social.newGroupDialog(list, list.state)
            }
            HomeIconButton {
                objectName: "newMessageButton"
                icon: "edit"
                tooltip: "New message"
                onClicked: list.messageSomeone()
            }
        }
    }

    Rectangle {
        id: searchBox
        anchors.top: top.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        height: 40
        radius: 12
        color: Theme.input
        border.color: searchField.activeFocus ? Theme.accent : "transparent"
        Icon {
            id: searchIcon
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
            size: 18
            color: Theme.muted
        }
        TextField {
            id: searchField
            objectName: "conversationSearch"
            Accessible.name: "Search conversations"
            anchors.left: searchIcon.right
            anchors.leftMargin: 6
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            placeholderText: "Search conversations"
            placeholderTextColor: Theme.faint
            color: Theme.text
            font.pixelSize: 14 * AppFrame.textScale
            selectByMouse: true
            background: null
            onTextChanged: conv.search = text
        }
    }

    ListView {
        id: rows
        objectName: "conversationRows"
        anchors.top: searchBox.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        clip: true
        spacing: 2
        boundsBehavior: Flickable.StopAtBounds
        model: conv.rows
        header: Column {
            width: rows.width
            bottomPadding: 2
            MomentsStrip {
                visible: conv.showStrip
                width: parent.width
                state: list.state
            }
            ConvTile {
                objectName: "friendsRow"
                width: parent.width
                selected: conv.friendsSelected
                title: "Friends"
                preview: conv.friendsPreview
                unread: conv.friendsCount
                unreadText: UiText.countText(conv.friendsCount)
                avatar: Component {
                    Rectangle {
                        radius: 23
                        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
                        Icon {
                            anchors.centerIn: parent
                            name: "people"
                            size: 24
                            color: Theme.accent
                        }
                    }
                }
                onTapped: list.state.selectFriends()
            }
        }
        delegate: ConvTile {
            id: tile
            required property var row
            objectName: "conversation_" + row.key
            width: ListView.view.width
            selected: row.selected
            title: row.group ? row.name : ""
            titleView: row.group ? null : peerName
            preview: row.preview
            timeText: row.timeText
            unread: row.unread
            unreadText: row.unreadText
            avatar: row.group ? groupFace : peerFace
            Component {
                id: peerName
                UserName {
                    state: list.state
                    userId: tile.row.peer
                    elide: Text.ElideRight
                    font.pixelSize: 15 * AppFrame.textScale
                    font.weight: Font.Bold
                }
            }
            Component {
                id: peerFace
                UserAvatar {
                    state: list.state
                    userId: tile.row.peer
                    size: 46
                    showStatus: true
                    ringColor: Theme.sidebar
                }
            }
            Component {
                id: groupFace
                GroupAvatar {
                    state: list.state
                    server: tile.row.record
                    size: 46
                }
            }
            onTapped: Social.report(list, conv.open(row))
        }
        footer: Item {
            width: rows.width
            height: conv.empty ? empty.implicitHeight + 64 : 0
            visible: conv.empty
            Column {
                id: empty
                objectName: "conversationsEmpty"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 40
                width: parent.width - 40
                spacing: 12
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "chat"
                    size: 56
                    color: Theme.faint
                }
                Text {
                    objectName: "conversationsEmptyText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: conv.emptyText
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: 14 * AppFrame.textScale
                }
            }
        }
    }
}
