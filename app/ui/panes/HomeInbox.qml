// The Home dashboard: a greeting and what needs the user's attention
// across all servers and direct conversations. InboxModel gathers it on
// every change of the state.
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: inbox
    property var state
    objectName: "homeInbox"
    color: Theme.chat

    InboxModel {
        id: inboxModel
        state: inbox.state
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: page.implicitHeight + 20 + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: page
            x: 20
            y: 20
            width: flick.width - 40
            spacing: 0

            Text {
                objectName: "inboxGreeting"
                width: parent.width
                text: inboxModel.greeting
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 26 * AppFrame.textScale
                font.weight: Font.ExtraBold
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 4 }
            Text {
                objectName: "inboxSummary"
                width: parent.width
                text: inboxModel.summary
                textFormat: Text.PlainText
                color: Theme.muted
            }
            Item { width: 1; height: 18 }

            Rectangle {
                objectName: "inboxRequests"
                visible: inboxModel.requests > 0
                width: parent.width
                height: visible ? 52 : 0
                radius: 14
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15)
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: inboxModel.requestsText
                Accessible.onPressAction: inbox.state.selectFriends()
                Keys.onReturnPressed: inbox.state.selectFriends()
                Keys.onEnterPressed: inbox.state.selectFriends()
                Keys.onSpacePressed: inbox.state.selectFriends()
                FocusRing {}
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    Icon { name: "person-add"; size: 20; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        objectName: "inboxRequestsText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: inboxModel.requestsText
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.weight: Font.Bold
                    }
                }
                Icon {
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron-right"
                    size: 18
                    color: Theme.muted
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: inbox.state.selectFriends()
                }
            }
            Item { width: 1; height: inboxModel.requests > 0 ? 22 : 0 }

            InboxSection {
                objectName: "inboxUnread"
                width: parent.width
                iconName: "chat"
                title: "Unread"
                emptyText: "Nothing unread in your servers."
                rows: inboxModel.unreadRows.count
                Repeater {
                    model: inboxModel.unreadRows
                    delegate: InboxRow {
                        required property var row
                        objectName: "inboxUnread_" + row.channel
                        width: parent ? parent.width : 0
                        title: "#" + row.channelName
                        subtitle: row.serverName
                        count: row.count
                        leading: Component {
                            ServerIcon {
                                width: 36
                                height: 36
                                state: inbox.state
                                server: row.server
                                square: true
                                tooltip: row.serverName
                            }
                        }
                        onTapped: inbox.state.selectServerFrom(row.serverId, row.channel)
                    }
                }
            }
            Item { width: 1; height: 22 }

            InboxSection {
                objectName: "inboxMentions"
                width: parent.width
                glyph: "@"
                title: "Mentions"
                emptyText: "No one has @mentioned you lately."
                rows: inboxModel.mentionRows.count
                Repeater {
                    model: inboxModel.mentionRows
                    delegate: InboxRow {
                        required property var row
                        objectName: "inboxMention_" + row.key
                        width: parent ? parent.width : 0
                        subtitle: row.preview
                        subtitleLines: 2
                        leading: Component {
                            UserAvatar {
                                state: inbox.state
                                userId: row.author
                                serverId: row.serverId
                                size: 36
                            }
                        }
                        titleView: Component {
                            Row {
                                spacing: 0
                                UserName {
                                    id: author
                                    width: Math.min(implicitWidth, parent.width * 0.6)
                                    state: inbox.state
                                    userId: row.author
                                    serverId: row.serverId
                                    font.weight: Font.Bold
                                }
                                Text {
                                    width: Math.max(0, parent.width - author.width)
                                    anchors.baseline: author.baseline
                                    text: "  in #" + row.channelName + " · " + UiText.timeLabel(row.sentAtMs)
                                    textFormat: Text.PlainText
                                    color: Theme.faint
                                    font.pixelSize: 12 * AppFrame.textScale
                                    elide: Text.ElideRight
                                }
                            }
                        }
                        onTapped: inbox.state.selectServerFrom(row.serverId, row.channel)
                    }
                }
            }
            Item { width: 1; height: 22 }

            InboxSection {
                objectName: "inboxEvents"
                width: parent.width
                visible: inboxModel.eventRows.count > 0
                iconName: "calendar"
                title: "Upcoming events"
                rows: inboxModel.eventRows.count
                Repeater {
                    model: inboxModel.eventRows
                    delegate: InboxRow {
                        required property var row
                        objectName: "inboxEvent_" + row.key
                        width: parent ? parent.width : 0
                        title: row.title
                        subtitle: UiText.timeLabel(row.when) + " · #" + row.channelName + " in "
                                  + row.serverName + (row.going ? " · going" : "")
                        leading: Component {
                            Item {
                                width: 36
                                height: 36
                                Icon {
                                    objectName: "inboxEventIcon"
                                    anchors.centerIn: parent
                                    name: "calendar"
                                    size: 24
                                    color: Theme.accent
                                }
                            }
                        }
                        onTapped: inbox.state.selectServerFrom(row.serverId, row.channel)
                    }
                }
            }
            Item { width: 1; height: inboxModel.eventRows.count > 0 ? 22 : 0 }

            InboxSection {
                objectName: "inboxRecent"
                width: parent.width
                iconName: "forum"
                title: "Recent chats"
                emptyText: "No direct messages yet."
                rows: inboxModel.recentRows.count
                Repeater {
                    model: inboxModel.recentRows
                    delegate: InboxRow {
                        required property var row
                        objectName: "inboxRecent_" + row.peer
                        width: parent ? parent.width : 0
                        subtitle: row.preview
                        count: row.unread
                        leading: Component {
                            UserAvatar {
                                state: inbox.state
                                userId: row.peer
                                size: 36
                                showStatus: true
                                ringColor: Theme.raised
                            }
                        }
                        titleView: Component {
                            UserName {
                                state: inbox.state
                                userId: row.peer
                                font.weight: Font.Bold
                            }
                        }
                        onTapped: inbox.state.selectDm(row.peer)
                    }
                }
            }
        }
    }
}
