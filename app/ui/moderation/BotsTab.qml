// The Bots & webhooks tab: the space's bots and webhooks, adding and
// removing them; a new bot's secret or webhook's link is shown once.
import QtQuick
import QtQuick.Controls.Basic
import App

Flickable {
    id: tab
    property var state
    objectName: "botsTab"
    contentHeight: body.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    BotsModel {
        id: bots
        state: tab.state
        onFailed: function(text) { Ui.toast(tab, text) }
        onSecretReady: {
            if (Ui.mounted(tab))
                Ui.openDialog(tab, secretDialog, { secret: bots.secret })
            else
                bots.secret.clear()
        }
    }
    readonly property alias model: bots
    Connections {
        target: bots.secret
        function onNotice(text) { Ui.toast(tab, text) }
    }

    Component { id: secretDialog; ShownSecretDialog {} }
    Component { id: newBotDialog; NewBotDialog {} }
    Component { id: newWebhookDialog; NewWebhookDialog {} }

    function confirmRemove(title, text, done) {
        Dialogs.confirm(tab, { title: title, text: text, action: "Remove", destructive: true }, function(yes) {
            if (yes && Ui.mounted(tab))
                done()
        })
    }

    component SectionHead: Item {
        id: section
        property string title
        property string action
        property string actionIcon
        property string actionName
        signal triggered()
        width: parent ? parent.width : 0
        height: Math.max(sectionTitle.implicitHeight, sectionAction.implicitHeight)
        ModTitle {
            id: sectionTitle
            anchors.left: parent.left
            anchors.right: sectionAction.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: section.title
        }
        SettingsButton {
            id: sectionAction
            objectName: section.actionName
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            filled: true
            text: section.action
            iconName: section.actionIcon
            onClicked: section.triggered()
        }
    }

    Column {
        id: body
        x: 24
        y: 24
        width: tab.width - 48
        spacing: 10

        SectionHead {
            title: "Bots"
            action: "Add bot"
            actionIcon: "robot"
            actionName: "addBot"
            onTriggered: {
                const d = Ui.openDialog(tab, newBotDialog, {})
                if (d)
                    d.closed.connect(function() {
                        if (d.answered && Ui.mounted(tab))
                            bots.addBot(d.answer)
                    })
            }
        }
        ModNote { width: parent.width; text: "Bots are accounts run by a program. They can only be on this server." }
        Text {
            objectName: "botsNone"
            visible: bots.bots.count === 0
            text: "No bots yet."
            textFormat: Text.PlainText
            color: Theme.faint
            font.pixelSize: 14 * AppFrame.textScale
        }
        Repeater {
            model: bots.bots
            ModCard {
                id: botCard
                required property var row
                objectName: "bot_" + row.user
                title: ""
                subtitle: "@" + row.handle
                leading: UserAvatar {
                    state: tab.state
                    userId: botCard.row.user
                    serverId: bots.serverId
                    size: 36
                    showStatus: true
                    ringColor: Theme.input
                }
                trailing: HomeIconButton {
                    objectName: "removeBot_" + botCard.row.user
                    icon: "trash"
                    iconColor: "#F2545B"
                    tooltip: "Remove bot"
                    onClicked: tab.confirmRemove("Remove @" + botCard.row.handle + "?",
                                                 "It leaves the server and its secret stops working.",
                                                 function() { bots.removeBot(botCard.row.user) })
                }
                titleExtra: [
                    UserName {
                        anchors.verticalCenter: parent.verticalCenter
                        state: tab.state
                        userId: botCard.row.user
                        serverId: bots.serverId
                        font.pixelSize: 15 * AppFrame.textScale
                        font.weight: Font.DemiBold
                    },
                    TagBadge {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "BOT"
                    }
                ]
            }
        }

        Item { width: 1; height: 12 }
        SectionHead {
            title: "Webhooks"
            action: "Add webhook"
            actionIcon: "webhook"
            actionName: "addWebhook"
            onTriggered: {
                if (bots.channelChoices.length === 0)
                    return
                const d = Ui.openDialog(tab, newWebhookDialog, { choices: bots.channelChoices })
                if (d)
                    d.closed.connect(function() {
                        if (d.answered && Ui.mounted(tab))
                            bots.addWebhook(d.answer.channel, d.answer.name)
                    })
            }
        }
        ModNote {
            width: parent.width
            text: "A web link that posts into a channel, for scripts and other services. Not end-to-end encrypted."
        }
        Text {
            objectName: "webhooksError"
            visible: bots.error.length > 0
            width: parent.width
            text: bots.error
            textFormat: Text.PlainText
            color: "#F2545B"
            font.pixelSize: 14 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        ProgressBar {
            visible: !bots.loaded && bots.error.length === 0
            width: parent.width
            indeterminate: true
        }
        Text {
            objectName: "webhooksNone"
            visible: bots.loaded && bots.webhooks.count === 0
            text: "No webhooks yet."
            textFormat: Text.PlainText
            color: Theme.faint
            font.pixelSize: 14 * AppFrame.textScale
        }
        Repeater {
            model: bots.webhooks
            ModCard {
                id: hookCard
                required property var row
                objectName: "webhook_" + row.id
                title: row.name
                subtitle: row.channel
                leading: Icon {
                    name: "webhook"
                    size: 22
                    color: Theme.muted
                }
                trailing: HomeIconButton {
                    objectName: "removeWebhook_" + hookCard.row.id
                    icon: "trash"
                    iconColor: "#F2545B"
                    tooltip: "Remove webhook"
                    onClicked: tab.confirmRemove("Remove " + hookCard.row.name + "?",
                                                 "Its link stops working. Posts it made stay.",
                                                 function() { bots.removeWebhook(hookCard.row.id) })
                }
            }
        }
    }
}
