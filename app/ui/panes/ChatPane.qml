// The centre pane: a header strip over the selected conversation. What both
// show follows the state's selection through ChatHeaderModel; every action
// goes to the state, the call manager or a dialog.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import App

Rectangle {
    id: pane
    property var state
    property bool phone: false
    // What the Members button does when no member drawer is around the pane.
    property var onMembers
    // The member column is shown beside the pane (colours the Members button).
    property bool showsMembers: false
    objectName: "chatPane"
    color: Theme.chat

    ChatHeaderModel {
        id: header
        state: pane.state
        phone: pane.phone
    }

    // The nearest item around the pane that offers a member drawer.
    function memberDrawerHost() {
        for (let p = pane.parent; p; p = p.parent) {
            if (typeof p.openMemberDrawer === "function")
                return p
        }
        return null
    }

    function toastFailure(call) {
        call.failed.connect(function(error) {
            if (Ui.mounted(pane))
                Ui.toast(pane, error)
        })
    }

    Rectangle {
        id: strip
        objectName: "chatHeader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 64
        color: Theme.chat

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.border
        }

        RowLayout {
            anchors.fill: parent
            anchors.rightMargin: 10
            anchors.leftMargin: pane.phone ? 4 : 8
            spacing: 2

            HeaderButton {
                objectName: "backButton"
                visible: pane.phone
                iconName: "back"
                tip: "Back"
                onClicked: pane.state.closeChat()
            }

            // The title: its leading view and one or two lines.
            Item {
                id: titleArea
                objectName: "chatTitleArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: pane.phone ? 0 : 4
                // The title reads as the pane's heading; a direct
                // conversation's title is a button opening the peer's card.
                readonly property bool opensCard: header.kind === "direct"
                activeFocusOnTab: opensCard
                Accessible.role: opensCard ? Accessible.Button : Accessible.Heading
                Accessible.name: Ui.shownText(titleLines)
                Accessible.onPressAction: if (titleArea.opensCard) Screens.showProfileCard(pane, pane.state, header.peer, null)
                Keys.onReturnPressed: if (titleArea.opensCard) Screens.showProfileCard(pane, pane.state, header.peer, null)
                Keys.onEnterPressed: if (titleArea.opensCard) Screens.showProfileCard(pane, pane.state, header.peer, null)
                Keys.onSpacePressed: if (titleArea.opensCard) Screens.showProfileCard(pane, pane.state, header.peer, null)
                FocusRing {}

                Loader {
                    id: leading
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: header.kind === "group" ? groupLeading
                                   : header.kind === "direct" ? peerLeading
                                   : iconLeading
                }

                Column {
                    id: titleLines
                    anchors.left: leading.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 1

                    Row {
                        width: parent.width
                        visible: header.kind !== "direct"
                        Text {
                            id: titleText
                            objectName: "chatTitle"
                            width: Math.min(implicitWidth, parent.width - suffixText.width)
                            text: header.title
                            textFormat: Text.PlainText
                            color: Theme.text
                            font.pixelSize: 16 * AppFrame.textScale
                            font.weight: Font.Bold
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Text {
                            id: suffixText
                            objectName: "chatTitleSuffix"
                            width: Math.min(implicitWidth, parent.width * 0.5)
                            visible: text.length > 0
                            text: header.titleSuffix
                            textFormat: Text.PlainText
                            color: Theme.faint
                            font.pixelSize: 16 * AppFrame.textScale
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }

                    UserName {
                        objectName: "chatPeerName"
                        width: parent.width
                        visible: header.kind === "direct"
                        state: pane.state
                        userId: header.peer
                        font.pixelSize: 16 * AppFrame.textScale
                        font.weight: Font.Bold
                    }

                    ActivityLine {
                        objectName: "chatActivity"
                        width: parent.width
                        visible: header.subtitleIsActivity
                        state: pane.state
                        userId: header.peer
                    }

                    Text {
                        id: subtitleText
                        objectName: "chatSubtitle"
                        width: parent.width
                        visible: text.length > 0 && !header.subtitleIsActivity
                        text: header.subtitle
                        textFormat: Text.PlainText
                        color: Theme.muted
                        font.pixelSize: 13 * AppFrame.textScale
                        elide: Text.ElideRight
                        maximumLineCount: 1

                        HoverHandler { id: subtitleHover }
                        PlainToolTip {
                            objectName: "chatSubtitleTip"
                            shown: header.kind === "space" && subtitleHover.hovered
                            text: header.subtitle
                        }
                    }
                }

                // The title of a direct conversation opens the peer's card.
                MouseArea {
                    objectName: "chatTitleTap"
                    anchors.fill: parent
                    enabled: header.kind === "direct"
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: Screens.showProfileCard(pane, pane.state, header.peer, null)
                }
            }

            HeaderButton {
                objectName: "voiceCallButton"
                visible: header.buttons.voiceCall
                iconName: "phone"
                tip: "Voice call"
                onClicked: pane.toastFailure(header.startCall(false))
            }
            HeaderButton {
                objectName: "videoCallButton"
                visible: header.buttons.videoCall
                iconName: "video"
                tip: "Video call"
                onClicked: pane.toastFailure(header.startCall(true))
            }
            HeaderButton {
                objectName: "groupCallButton"
                visible: header.buttons.groupCall
                iconName: "phone"
                tip: "Start a group call"
                onClicked: pane.toastFailure(header.joinGroupCall())
            }
            HeaderButton {
                objectName: "pinsButton"
                visible: header.buttons.pins
                iconName: "pin"
                tip: "Pinned messages"
                onClicked: header.serverId !== null && header.serverId !== undefined
                           ? Screens.showPins(pane, pane.state, header.channelId, null)
                           : Screens.showPins(pane, pane.state, null, header.peer)
            }
            HeaderButton {
                objectName: "searchButton"
                visible: header.buttons.search
                iconName: "search"
                tip: "Search"
                onClicked: header.serverId !== null && header.serverId !== undefined
                           ? Screens.showMessageSearch(pane, pane.state, header.channelId, null)
                           : Screens.showMessageSearch(pane, pane.state, null, header.peer)
            }
            HeaderButton {
                objectName: "searchEverythingButton"
                visible: header.buttons.searchEverything
                iconName: "search"
                tip: "Search everything"
                onClicked: Screens.showMessageSearch(pane, pane.state, null, null)
            }
            HeaderButton {
                objectName: "addPeopleButton"
                visible: header.buttons.addPeople
                iconName: "person-add"
                tip: "Add people"
                onClicked: Screens.addToGroupDialog(pane, pane.state, pane.state.serverId)
            }
            HeaderButton {
                id: moreButton
                objectName: "moreButton"
                visible: header.buttons.more
                iconName: "dots"
                tip: "More"
                onClicked: moreMenu.open()

                Menu {
                    id: moreMenu
                    objectName: "moreMenu"
                    y: moreButton.height
                    MenuItem {
                        objectName: "clearChatItem"
                        text: "Clear chat"
                        onTriggered: {
                            if (header.serverId !== null && header.serverId !== undefined)
                                PaneDialogs.confirmClearChat(pane, pane.state, null, header.channelId)
                            else
                                PaneDialogs.confirmClearChat(pane, pane.state, header.peer, null)
                        }
                        contentItem: Row {
                            spacing: 10
                            Icon { name: "broom"; size: 18; color: Theme.muted; anchors.verticalCenter: parent.verticalCenter }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Clear chat"
                                color: Theme.text
                            }
                        }
                        background: Rectangle { color: parent.highlighted ? Theme.hover : "transparent" }
                    }
                    background: Rectangle {
                        implicitWidth: 180
                        radius: 8
                        color: Theme.raised
                        border.color: Theme.border
                    }
                }
            }
            HeaderButton {
                objectName: "muteButton"
                visible: header.buttons.mute
                iconName: header.muted ? "bell-off" : "bell"
                iconColor: header.muted ? "#F2545B" : Theme.muted
                tip: header.muted ? "Unmute channel" : "Mute channel"
                onClicked: header.toggleMute()
            }
            HeaderButton {
                objectName: "membersButton"
                visible: header.buttons.members
                iconName: "group"
                iconColor: pane.showsMembers ? Theme.text : Theme.muted
                tip: "Members"
                onClicked: {
                    const host = pane.memberDrawerHost()
                    if (host)
                        host.openMemberDrawer()
                    else if (typeof pane.onMembers === "function")
                        pane.onMembers()
                }
            }
            HeaderButton {
                objectName: "leaveGroupButton"
                visible: header.buttons.leaveGroup
                iconName: "door"
                tip: "Leave group"
                onClicked: HomeDialogs.leaveServerDialog(pane, pane.state, pane.state.serverId)
            }
            SpaceMenuButton {
                objectName: "paneSpaceMenu"
                visible: header.buttons.spaceMenu
                state: pane.state
                server: pane.state ? pane.state.serverId : null
            }
        }
    }

    Component {
        id: iconLeading
        Icon {
            name: header.leadingIcon
            size: 24
            color: Theme.muted
        }
    }
    Component {
        id: groupLeading
        GroupAvatar {
            state: pane.state
            server: header.server
            size: 36
        }
    }
    Component {
        id: peerLeading
        UserAvatar {
            state: pane.state
            userId: header.peer
            size: 36
            showStatus: true
            ringColor: Theme.chat
        }
    }

    // The body, filling the rest.
    Item {
        id: body
        objectName: "chatBody"
        anchors.top: strip.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Loader {
            anchors.fill: parent
            active: header.body === "inbox"
            sourceComponent: HomeInbox { state: pane.state }
        }
        Loader {
            anchors.fill: parent
            active: header.body === "pick"
            sourceComponent: Item {
                EmptyState {
                    objectName: "pickChannel"
                    anchors.centerIn: parent
                    icon: "hash"
                    text: "Pick a channel"
                }
            }
        }
        Loader {
            anchors.fill: parent
            active: header.body === "friends"
            sourceComponent: FriendsPage { state: pane.state }
        }
        // The conversation's key ("c" + channel id, "d" + peer id); a string
        // notifies only when it really changes.
        property string chatKey: header.body === "channel" || header.body === "dm"
                                 ? header.bodyKey : ""
        // A fresh chat view for every conversation: the key changes.
        Repeater {
            model: body.chatKey.length > 0 ? [body.chatKey] : []
            delegate: ColumnLayout {
                width: body.width
                height: body.height
                spacing: 0
                VoiceRoomBanner {
                    Layout.fillWidth: true
                    visible: header.voiceBanner
                    state: pane.state
                    channel: header.channel
                    group: header.kind === "group"
                }
                ChatView {
                    objectName: "chatView_" + modelData
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    state: pane.state
                    channel: header.channel
                    peer: header.peer
                }
            }
        }
    }
}
