// The friends page: the tabs "Friends (N)", "Pending" (with the count of
// requests waiting) and "Add friend", and at the right the friend QR code,
// the blocked people and the privacy settings. It opens on Pending while
// requests wait.
import QtQuick
import QtQuick.Controls.Basic
import App

Item {
    id: page
    property var state
    objectName: "friendsPage"
    property int tab: friends.startTab

    FriendsModel {
        id: friends
        state: page.state ? page.state : null
        headerWidth: header.width
        tabsWidth: tabs.width + 12 + 8
        // Three 38-wide buttons, their spacing and the margin.
        toolsWidth: 3 * 38 + 2 * 2 + 8
    }

    // Runs a page action: the toast tells of a failure, or of `success`.
    function run(call, success) {
        if (!call)
            return
        call.succeeded.connect(function() {
            if (success && Ui.mounted(page))
                Ui.toast(page, success)
        })
        call.failed.connect(function(error) {
            if (Ui.mounted(page))
                Ui.toast(page, error)
        })
    }
    function sendRequest() {
        const text = handleField.text
        if (text.trim().length === 0)
            return
        const call = friends.send(text)
        if (!call)
            return
        call.succeeded.connect(function() {
            if (!Ui.mounted(page))
                return
            handleField.text = ""
            Ui.toast(page, "Friend request sent")
        })
        call.failed.connect(function(error) {
            if (Ui.mounted(page))
                Ui.toast(page, error)
        })
    }
    function confirmRemove(user, handle) {
        Dialogs.confirm(page, {
            title: "Remove " + handle + "?",
            text: "You won't see each other's status any more, and if they only take messages from friends you can't message them.",
            action: "Remove",
            destructive: true
        }, function(yes) {
            if (yes && Ui.mounted(page))
                page.run(friends.remove(user))
        })
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.chat
    }
    Rectangle {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 52
        color: "transparent"
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.border
        }
        Flickable {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: friends.toolsInMenu ? toolsMenuButton.left : tools.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            contentWidth: tabs.width
            clip: true
            interactive: contentWidth > width
            Row {
                id: tabs
                height: parent.height
                spacing: 4
                Repeater {
                    model: [friends.friendsTitle, "Pending", "Add friend"]
                    delegate: TabButton {
                        id: tabButton
                        required property var modelData
                        required property int index
                        objectName: "friendsTab_" + index
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData
                        Accessible.name: modelData
                        checked: page.tab === index
                        onClicked: page.tab = index
                        hoverEnabled: true
                        width: implicitWidth
                        contentItem: Row {
                            spacing: 6
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: tabButton.modelData
                                textFormat: Text.PlainText
                                color: tabButton.checked ? Theme.text : Theme.muted
                                font.pixelSize: 14 * AppFrame.textScale
                                font.weight: tabButton.checked ? Font.Bold : Font.DemiBold
                            }
                            CountBadge {
                                objectName: tabButton.index === 1 ? "pendingBadge" : ""
                                anchors.verticalCenter: parent.verticalCenter
                                visible: tabButton.index === 1 && friends.incoming > 0
                                count: friends.incoming
                                border.width: 0
                            }
                        }
                        leftPadding: 12
                        rightPadding: 12
                        topPadding: 7
                        bottomPadding: 7
                        background: Rectangle {
                            radius: 8
                            color: tabButton.checked ? Theme.selected : tabButton.hovered ? Theme.hover : "transparent"
                        }
                    }
                }
            }
        }
        // Where the header is too narrow for the tabs and the tools, the
        // tools are entries of one menu.
        PeopleIconButton {
            id: toolsMenuButton
            objectName: "friendsToolsButton"
            visible: friends.toolsInMenu
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "dots-vertical"
            tip: "More"
            onClicked: toolsMenu.open()
            PeopleMenu {
                id: toolsMenu
                objectName: "friendsToolsMenu"
                y: toolsMenuButton.height
                x: toolsMenuButton.width - width
                entries: [{key: "qr", label: "My friend QR code"},
                          {key: "blocked", label: "Blocked people"},
                          {key: "privacy", label: "Privacy"}]
                onChosen: function(key) {
                    if (key === "qr")
                        People.showMyQr(page, page.state)
                    else if (key === "blocked")
                        People.showBlocked(page, page.state)
                    else
                        People.showPrivacySettings(page, page.state)
                }
            }
        }
        Row {
            id: tools
            visible: !friends.toolsInMenu
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            PeopleIconButton {
                objectName: "friendsQrButton"
                iconName: "qr"
                tip: "My friend QR code"
                onClicked: People.showMyQr(page, page.state)
            }
            PeopleIconButton {
                objectName: "friendsBlockedButton"
                iconName: "block"
                tip: "Blocked people"
                onClicked: People.showBlocked(page, page.state)
            }
            PeopleIconButton {
                objectName: "friendsPrivacyButton"
                iconName: "shield"
                tip: "Privacy"
                onClicked: People.showPrivacySettings(page, page.state)
            }
        }
    }

    // Friends.
    Item {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: page.tab === 0
        ListView {
            id: friendList
            objectName: "friendList"
            anchors.fill: parent
            anchors.margins: 12
            clip: true
            model: friends.friendRows
            spacing: 2
            interactive: contentHeight > height
            delegate: FriendRow {
                required property var row
                width: friendList.width
                state: page.state
                entry: row
                PeopleIconButton {
                    objectName: "friendMessage_" + row.user
                    iconName: "chat"
                    tip: "Message"
                    onClicked: page.state.selectDm(row.user)
                }
                PeopleIconButton {
                    id: moreButton
                    objectName: "friendMore_" + row.user
                    iconName: "dots-vertical"
                    tip: "More"
                    onClicked: moreMenu.open()
                    PeopleMenu {
                        id: moreMenu
                        objectName: "friendMoreMenu_" + row.user
                        y: moreButton.height
                        x: moreButton.width - width
                        entries: [{key: "remove", label: "Remove friend", danger: true},
                                  {key: "block", label: "Block", danger: true}]
                        onChosen: function(key) {
                            if (key === "remove")
                                page.confirmRemove(row.user, row.handle)
                            else
                                People.confirmBlock(page, page.state, row.user, row.handle)
                        }
                    }
                }
            }
        }
        EmptyState {
            objectName: "noFriends"
            anchors.centerIn: parent
            visible: friendList.count === 0
            icon: "people"
            text: "No friends yet. Add someone by their username."
        }
    }

    // Pending.
    Item {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: page.tab === 1
        ListView {
            id: pendingList
            objectName: "pendingList"
            anchors.fill: parent
            anchors.margins: 12
            clip: true
            model: friends.pendingRows
            spacing: 2
            interactive: contentHeight > height
            delegate: FriendRow {
                required property var row
                width: pendingList.width
                state: page.state
                entry: row
                PeopleIconButton {
                    objectName: "acceptRequest_" + row.user
                    visible: row.incoming === true
                    enabled: !friends.busy
                    iconName: "check"
                    iconColor: "white"
                    fill: "#23A55A"
                    tip: "Accept"
                    onClicked: page.run(friends.accept(row.user))
                }
                PeopleIconButton {
                    objectName: "declineRequest_" + row.user
                    visible: row.incoming === true
                    enabled: !friends.busy
                    iconName: "close"
                    iconColor: Theme.text
                    fill: Theme.input
                    tip: "Decline"
                    onClicked: page.run(friends.remove(row.user))
                }
                DialogButton {
                    objectName: "cancelRequest_" + row.user
                    visible: row.incoming !== true
                    enabled: !friends.busy
                    text: "Cancel"
                    onClicked: page.run(friends.remove(row.user))
                }
            }
        }
        EmptyState {
            objectName: "noRequests"
            anchors.centerIn: parent
            visible: pendingList.count === 0
            icon: "mail"
            text: "No friend requests right now."
        }
    }

    // Add friend.
    Flickable {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: page.tab === 2
        contentHeight: addColumn.implicitHeight + 40
        clip: true
        Column {
            id: addColumn
            x: 24
            y: 24
            width: Math.min(560, parent.width - 48)
            spacing: 12
            Text {
                text: "Add a friend"
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 18 * AppFrame.textScale
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                text: "Type their username. Once they accept you can see when they're online and message them, even if they only take messages from friends."
                textFormat: Text.PlainText
                color: Theme.muted
                font.pixelSize: 14 * AppFrame.textScale
                wrapMode: Text.Wrap
            }
            DialogField {
                id: handleField
                width: parent.width
                icon: "at"
                hint: "username"
                fieldObjectName: "addFriendField"
                onAccepted: page.sendRequest()
            }
            DialogButton {
                objectName: "sendFriendRequest"
                text: "Send request"
                filled: true
                enabled: !friends.busy
                onClicked: page.sendRequest()
            }
        }
    }
}
