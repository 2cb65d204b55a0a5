// The admin panel's people: the site's accounts, searched by username as
// the user types and listed 50 at a time; each can be banned from the whole
// site with a reason, or unbanned.
import QtQuick
import QtQuick.Controls.Basic
import App

Item {
    id: tab
    property var state
    property alias active: people.active
    objectName: "adminPeople"
    readonly property alias model: people

    AdminPeopleModel {
        id: people
        state: tab.state
        onNotice: function(text) {
            if (tab.visible)
                Ui.toast(tab, text)
        }
    }

    function askBan(row) {
        const dialog = Ui.openDialog(tab, banDialog, { title: "Ban @" + row.handle + "?" })
        if (!dialog)
            return
        const id = row.id
        const handle = row.handle
        dialog.closed.connect(function() {
            if (dialog.answered)
                people.ban(id, handle, dialog.answer)
        })
    }
    Component { id: banDialog; AdminBanDialog {} }

    Column {
        id: top
        anchors.top: parent.top
        anchors.topMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(760, parent.width)
        spacing: 10
        bottomPadding: 4
        DialogField {
            id: search
            x: 16
            width: parent.width - 32
            icon: "search"
            hint: "Search by username"
            fieldObjectName: "adminPeopleSearch"
            onTextChanged: people.query = text
        }
        Text {
            objectName: "adminPeopleError"
            x: 16
            width: parent.width - 32
            visible: people.error.length > 0
            text: people.error
            textFormat: Text.PlainText
            color: "#F2545B"
            font.pixelSize: 14 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
    }

    ListView {
        id: list
        objectName: "adminPeopleList"
        anchors.top: top.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(760, parent.width)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        model: people.rows
        spacing: 8
        topMargin: 8
        bottomMargin: 16
        delegate: Rectangle {
            id: card
            required property var row
            required property string key
            objectName: "adminPerson_" + row.id
            x: 16
            width: ListView.view.width - 32
            height: Math.max(40, info.implicitHeight) + 24
            radius: 12
            color: Theme.raised
            border.color: Theme.border
            Accessible.role: Accessible.ListItem
            Accessible.name: row.title + ", @" + row.handle

            UserAvatar {
                id: avatar
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                state: tab.state
                userId: card.row.id
                size: 40
                showStatus: true
            }
            Column {
                id: info
                anchors.left: avatar.right
                anchors.leftMargin: 12
                anchors.right: action.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Flow {
                    width: parent.width
                    spacing: 6
                    Text {
                        objectName: "adminPersonName_" + card.row.id
                        text: card.row.title
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 15 * AppFrame.textScale
                        font.weight: Font.Bold
                    }
                    Text {
                        text: "@" + card.row.handle
                        textFormat: Text.PlainText
                        color: Theme.muted
                        font.pixelSize: 14 * AppFrame.textScale
                    }
                    Item {
                        visible: card.row.online
                        width: 8
                        height: 18
                        Rectangle {
                            anchors.centerIn: parent
                            width: 8
                            height: 8
                            radius: 4
                            color: "#23A55A"
                        }
                    }
                    Item {
                        visible: card.row.admin
                        width: adminTag.width
                        height: 18
                        TagBadge { id: adminTag; anchors.verticalCenter: parent.verticalCenter; text: "ADMIN" }
                    }
                    Item {
                        visible: card.row.bot
                        width: botTag.width
                        height: 18
                        TagBadge { id: botTag; anchors.verticalCenter: parent.verticalCenter; text: "BOT" }
                    }
                    Item {
                        visible: card.row.banned
                        width: bannedTag.width
                        height: 18
                        TagBadge {
                            id: bannedTag
                            objectName: "adminPersonBanned_" + card.row.id
                            anchors.verticalCenter: parent.verticalCenter
                            text: "BANNED"
                            tagColor: "#F2545B"
                        }
                    }
                }
                Text {
                    objectName: "adminPersonLine_" + card.row.id
                    width: parent.width
                    text: card.row.subtitle
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: 12 * AppFrame.textScale
                    wrapMode: Text.Wrap
                }
            }
            SettingsButton {
                id: action
                objectName: "adminPersonAction_" + card.row.id
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                visible: card.row.action.length > 0
                width: visible ? implicitWidth : 0
                flatText: card.row.action === "ban"
                destructive: card.row.action === "ban"
                text: card.row.action === "unban" ? "Unban" : "Ban"
                onClicked: card.row.action === "unban" ? people.unban(card.row.id, card.row.handle)
                                                       : tab.askBan(card.row)
            }
        }
        footer: Item {
            width: list.width
            height: 64
            BusyIndicator {
                objectName: "adminPeopleLoading"
                anchors.centerIn: parent
                visible: people.tail === "loading"
                running: visible
            }
            SettingsButton {
                objectName: "adminPeopleMore"
                anchors.centerIn: parent
                visible: people.tail === "more"
                flatText: true
                text: "Show more"
                onClicked: people.load(true)
            }
            Text {
                objectName: "adminPeopleNone"
                anchors.centerIn: parent
                visible: people.tail === "none"
                text: "Nobody found"
                textFormat: Text.PlainText
                color: Theme.muted
                font.pixelSize: 14 * AppFrame.textScale
            }
        }
    }
}
