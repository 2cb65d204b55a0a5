// A person in full, alone or within a server, and what I may do about
// them. In a wide window a dialog, in a narrow one a bottom sheet. It
// follows every change of the state; it closes itself after "Message",
// "Edit profile", a kick, and a block, time-out or ban that went through.
import QtQuick
import QtQuick.Controls.Basic
import App

Popup {
    id: card
    objectName: "profileCard"
    property var state
    property var userId
    property var serverId
    property bool wide: true
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 0
    width: wide ? Math.min(380, parent ? parent.width - 32 : 380) : (parent ? parent.width : 380)
    height: Math.min(body.contentHeight, parent ? parent.height - (wide ? 32 : 0) : body.contentHeight)
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? (wide ? Math.round((parent.height - height) / 2) : parent.height - height) : 0

    ProfileCardModel {
        id: cardModel
        state: card.state ? card.state : null
        userId: card.userId
        serverId: card.serverId
    }
    readonly property alias model: cardModel

    // Runs a card action under its busy flag; a failure is told while the
    // card is open; `closeAfter` closes it once the action went through.
    function run(call, closeAfter) {
        if (!call)
            return
        call.succeeded.connect(function() {
            if (closeAfter && card.opened)
                card.close()
        })
        call.failed.connect(function(error) {
            if (Ui.mounted(content))
                Ui.toast(card, error)
        })
    }
    function more(key) {
        const name = cardModel.dialogName
        switch (key) {
        case "removeFriend": People.confirmUnfriend(content, card.state, card.userId, name); break
        case "clearChat": PaneDialogs.confirmClearChat(content, card.state, card.userId, null); break
        case "unblock": {
            const call = card.state.unblockFrom(card.userId)
            call.failed.connect(function(error) { if (Ui.mounted(content)) Ui.toast(card, error) })
            break
        }
        case "block": People.confirmBlock(content, card.state, card.userId, name, function(blocked) {
                if (blocked && card.opened)
                    card.close()
            }); break
        }
    }
    function confirmKick() {
        Dialogs.confirm(content, {
            title: "Kick " + cardModel.dialogName + "?",
            text: "They lose access to every channel here. They can come back with an invite.",
            action: "Kick",
            destructive: true
        }, function(yes) {
            if (yes && Ui.mounted(content))
                card.run(cardModel.kickMember(), true)
        })
    }
    function moderate(key) {
        const closeIf = function(ok) { if (ok && card.opened) card.close() }
        if (key === "timeout")
            People.timeoutDialog(content, cardModel, closeIf)
        else if (key === "ban")
            People.banDialog(content, model, cardModel.dialogName, closeIf)
    }

    background: Rectangle {
        color: Theme.raised
        radius: card.wide ? 22 : 18
        border.width: 1
        border.color: Theme.border
        Rectangle {
            visible: !card.wide
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            height: 18
            color: Theme.raised
        }
    }

    contentItem: Flickable {
        id: body
        contentHeight: content.height + 20
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Item {
            id: content
            width: body.width
            height: column.y + column.height

            // The banner: the picture, or the accent fading toward white.
            Item {
                id: banner
                objectName: "cardBanner"
                width: parent.width
                height: 110
                Rectangle {
                    anchors.fill: parent
                    radius: card.wide ? 22 : 18
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: cardModel.accent }
                        GradientStop { position: 1; color: Qt.tint(cardModel.accent, Qt.rgba(1, 1, 1, 0.45)) }
                    }
                    // Square lower corners.
                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: parent.radius
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: cardModel.accent }
                            GradientStop { position: 1; color: Qt.tint(cardModel.accent, Qt.rgba(1, 1, 1, 0.45)) }
                        }
                    }
                }
                MediaImage {
                    anchors.fill: parent
                    visible: cardModel.banner.length > 0
                    state: card.state
                    reference: cardModel.banner
                    radius: card.wide ? 22 : 18
                }
            }
            Rectangle {
                id: avatarFrame
                x: 16
                y: 60
                width: 92
                height: 92
                radius: 46
                color: Theme.raised
                UserAvatar {
                    anchors.centerIn: parent
                    state: card.state
                    userId: card.userId
                    serverId: card.serverId
                    size: 84
                    showStatus: true
                    ringColor: Theme.raised
                }
            }

            Column {
                id: column
                x: 18
                y: banner.height + 52
                width: parent.width - 36
                spacing: 10

                Column {
                    width: parent.width
                    spacing: 2
                    Text {
                        objectName: "cardName"
                        width: parent.width
                        text: cardModel.name
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 22 * AppFrame.textScale
                        font.weight: Font.Bold
                        wrapMode: Text.Wrap
                    }
                    Text {
                        objectName: "cardHandle"
                        width: parent.width
                        visible: cardModel.handleLine.length > 0
                        text: cardModel.handleLine
                        textFormat: Text.PlainText
                        color: Theme.muted
                        font.pixelSize: 13 * AppFrame.textScale
                        elide: Text.ElideRight
                    }
                }
                Row {
                    spacing: 6
                    StatusDot {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 12
                        status: cardModel.status
                        ringColor: Theme.raised
                    }
                    Text {
                        objectName: "cardStatus"
                        anchors.verticalCenter: parent.verticalCenter
                        text: cardModel.statusWord
                        textFormat: Text.PlainText
                        color: Theme.muted
                        font.pixelSize: 13 * AppFrame.textScale
                    }
                }
                Rectangle {
                    width: parent.width
                    visible: cardModel.statusLine.length > 0
                    height: statusText.implicitHeight + 20
                    radius: 12
                    color: Theme.input
                    Text {
                        id: statusText
                        objectName: "cardStatusLine"
                        x: 12
                        width: parent.width - 24
                        anchors.verticalCenter: parent.verticalCenter
                        text: cardModel.statusLine
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 14 * AppFrame.textScale
                        wrapMode: Text.Wrap
                    }
                }
                ActivityCard {
                    width: parent.width
                    visible: cardModel.activity !== null && cardModel.activity !== undefined
                    activity: cardModel.activity
                    tint: cardModel.accent
                    state: card.state
                }
                Row {
                    visible: (cardModel.activity === null || cardModel.activity === undefined) && cardModel.activityLine.length > 0
                    spacing: 8
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: cardModel.activityIcon
                        size: 18
                        color: cardModel.accent
                    }
                    Text {
                        objectName: "cardActivityLine"
                        anchors.verticalCenter: parent.verticalCenter
                        text: cardModel.activityLine
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 14 * AppFrame.textScale
                    }
                }
                LevelLine {
                    visible: cardModel.levelShown
                    level: cardModel.levelText
                    rest: cardModel.levelRest
                    onClicked: People.showLeaderboard(content, card.state, card.serverId)
                }
                Text {
                    objectName: "cardBlocked"
                    visible: cardModel.blocked
                    text: "You blocked them."
                    textFormat: Text.PlainText
                    color: "#F2545B"
                    font.pixelSize: 13 * AppFrame.textScale
                    font.weight: Font.DemiBold
                }
                Column {
                    width: parent.width
                    visible: cardModel.bio.length > 0
                    spacing: 4
                    PeopleLabel { heading: "About me" }
                    Text {
                        objectName: "cardBio"
                        width: parent.width
                        text: cardModel.bio
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 14 * AppFrame.textScale
                        wrapMode: Text.Wrap
                    }
                }
                Column {
                    width: parent.width
                    visible: cardModel.showRoles
                    spacing: 6
                    PeopleLabel {
                        objectName: "cardRolesHeading"
                        heading: cardModel.rolesHeading
                    }
                    Flow {
                        width: parent.width
                        spacing: 6
                        Repeater {
                            model: cardModel.roleChips
                            delegate: RoleChip {
                                required property var row
                                objectName: "roleChip_" + row.id
                                name: row.name
                                roleColor: row.color
                                selected: row.selected
                                tappable: cardModel.rolesEditable && !cardModel.busy
                                onClicked: card.run(cardModel.toggleRole(row.id), false)
                            }
                        }
                    }
                    Text {
                        objectName: "cardNoRoles"
                        visible: cardModel.noRoles
                        text: "No roles"
                        textFormat: Text.PlainText
                        color: Theme.faint
                        font.pixelSize: 13 * AppFrame.textScale
                    }
                }

                // The actions.
                Flow {
                    width: parent.width
                    spacing: 8
                    DialogButton {
                        objectName: "cardEditProfile"
                        visible: cardModel.editProfile
                        text: "Edit profile"
                        filled: true
                        onClicked: {
                            const ctx = card.parent
                            const state = card.state
                            const server = card.serverId
                            card.close()
                            People.showProfileEditor(ctx, state, server)
                        }
                    }
                    PeopleIconButton {
                        objectName: "cardMyQr"
                        visible: cardModel.myQr
                        tonal: true
                        iconName: "qr"
                        tip: "My friend QR code"
                        onClicked: People.showMyQr(content, card.state)
                    }
                    DialogButton {
                        objectName: "cardMessage"
                        visible: cardModel.message
                        text: "Message"
                        filled: true
                        onClicked: {
                            const state = card.state
                            const user = card.userId
                            card.close()
                            state.selectDm(user)
                        }
                    }
                    FriendButton {
                        visible: cardModel.friendButton
                        state: card.state
                        userId: card.userId
                    }
                    PeopleIconButton {
                        id: moreButton
                        objectName: "cardMore"
                        visible: cardModel.message
                        tonal: true
                        iconName: "dots-vertical"
                        tip: "More"
                        onClicked: {
                            const labels = {
                                removeFriend: {label: "Remove friend", danger: true},
                                clearChat: {label: "Clear chat", danger: false},
                                unblock: {label: "Unblock", danger: false},
                                block: {label: "Block", danger: true}
                            }
                            moreMenu.entries = cardModel.moreEntries().map(function(key) {
                                return {key: key, label: labels[key].label, danger: labels[key].danger}
                            })
                            moreMenu.open()
                        }
                        PeopleMenu {
                            id: moreMenu
                            objectName: "cardMoreMenu"
                            y: moreButton.height
                            onChosen: function(key) { card.more(key) }
                        }
                    }
                    DialogButton {
                        objectName: "cardKick"
                        visible: cardModel.kick
                        enabled: !cardModel.busy
                        text: "Kick"
                        contentItem: Text {
                            text: "Kick"
                            textFormat: Text.PlainText
                            color: "#F2545B"
                            font.pixelSize: 14 * AppFrame.textScale
                            font.weight: Font.DemiBold
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        onClicked: card.confirmKick()
                    }
                    PeopleIconButton {
                        id: moderateButton
                        objectName: "cardModerate"
                        visible: cardModel.moderateEntries.length > 0
                        tonal: true
                        iconName: "gavel"
                        tip: "Moderate"
                        onClicked: {
                            moderateMenu.entries = cardModel.moderateEntries.map(function(key) {
                                return key === "timeout" ? {key: key, label: cardModel.timeoutLabel, danger: false}
                                                         : {key: key, label: "Ban", danger: true}
                            })
                            moderateMenu.open()
                        }
                        PeopleMenu {
                            id: moderateMenu
                            objectName: "cardModerateMenu"
                            y: moderateButton.height
                            onChosen: function(key) { card.moderate(key) }
                        }
                    }
                }
                Text {
                    objectName: "cardTimeout"
                    width: parent.width
                    visible: cardModel.timeoutLine.length > 0
                    text: cardModel.timeoutLine
                    textFormat: Text.PlainText
                    color: "#F2545B"
                    font.pixelSize: 13 * AppFrame.textScale
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
