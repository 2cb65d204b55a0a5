// The Invites tab: the space's join link and code to copy, their reset for
// holders of Manage server, and the limited links.
import QtQuick
import QtQuick.Controls.Basic
import App

Flickable {
    id: tab
    property var state
    objectName: "invitesTab"
    contentHeight: body.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    InvitesModel {
        id: invites
        state: tab.state
        onNotice: function(text) { Ui.toast(tab, text) }
        onFailed: function(text) { Ui.toast(tab, text) }
    }
    readonly property alias model: invites

    Column {
        id: body
        x: 24
        y: 24
        width: tab.width - 48
        spacing: 14

        TabHeading { text: "Invite people" }
        Text {
            visible: invites.allowed
            width: parent.width
            text: "This is " + invites.serverName + "'s join link. Anyone with it can join, and gets every channel open to everyone."
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 14 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "invitesNotAllowed"
            visible: !invites.allowed
            width: parent.width
            text: "You don't have permission to invite people here."
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 14 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "inviteError"
            visible: invites.error.length > 0
            width: parent.width
            text: invites.error
            textFormat: Text.PlainText
            color: "#F2545B"
            font.pixelSize: 14 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        ProgressBar {
            objectName: "inviteLoading"
            visible: invites.allowed && invites.code === null && invites.error.length === 0
            width: parent.width
            indeterminate: true
        }

        Column {
            visible: invites.code !== null
            width: parent.width
            spacing: 14

            Column {
                visible: invites.link !== null
                width: parent.width
                spacing: 6
                TabHeading { small: true; text: "JOIN LINK" }
                Rectangle {
                    width: parent.width
                    // A long link wraps: the box grows with it.
                    height: Math.max(56, linkText.implicitHeight + 24)
                    radius: 12
                    color: Theme.input
                    TextEdit {
                        id: linkText
                        objectName: "inviteLinkText"
                        anchors.left: parent.left
                        anchors.leftMargin: 14
                        anchors.right: copyLink.left
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: invites.link !== null ? invites.link : ""
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        color: Theme.text
                        selectionColor: Theme.accent
                        font.pixelSize: 14 * AppFrame.textScale
                        wrapMode: TextEdit.WrapAnywhere
                        Accessible.name: "Join link"
                    }
                    SettingsButton {
                        id: copyLink
                        objectName: "inviteCopyLink"
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        filled: true
                        text: "Copy link"
                        iconName: "copy"
                        onClicked: invites.copy(invites.link, "Join link")
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 6
                TabHeading { small: true; text: "CODE" }
                Rectangle {
                    width: parent.width
                    height: 60
                    radius: 12
                    color: Theme.input
                    TextEdit {
                        objectName: "inviteCode"
                        anchors.left: parent.left
                        anchors.leftMargin: 14
                        anchors.right: copyCode.left
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: invites.code !== null ? invites.code : ""
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        color: Theme.text
                        selectionColor: Theme.accent
                        font.family: "monospace"
                        font.pixelSize: 22 * AppFrame.textScale
                        font.weight: Font.Black
                        font.letterSpacing: 3
                        Accessible.name: "Code"
                    }
                    SettingsButton {
                        id: copyCode
                        objectName: "inviteCopyCode"
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        flatText: true
                        text: "Copy"
                        iconName: "copy"
                        onClicked: invites.copy(invites.code, "Code")
                    }
                }
            }

            Text {
                width: parent.width
                text: "People can open the link, or paste the code under + → Join with an invite."
                textFormat: Text.PlainText
                color: Theme.faint
                font.pixelSize: 13 * AppFrame.textScale
                wrapMode: Text.Wrap
            }

            SettingsButton {
                objectName: "inviteReset"
                visible: invites.canReset
                enabled: !invites.busy
                text: "Reset link"
                iconName: "update"
                onClicked: Dialogs.confirm(tab, {
                    title: "Reset the join link?",
                    text: "The current link and code stop working. People already in the server stay.",
                    action: "Reset"
                }, function(yes) {
                    if (yes && Ui.mounted(tab))
                        invites.reset()
                })
            }

            LimitedInvites {
                width: parent.width
                invites: invites
            }
        }
    }
}
