// The demo space's moderation screens for review (tools/screenshot.sh
// --demo --wait 2500): `tab` opens the settings on that tab ("roles" with
// its first role open), `channel` the settings of "general", `secret` the
// shown-once dialog with a made-up link, `dialog` "bot" or "webhook" the
// dialog that adds one. The roles tab makes a role and opens it.
import QtQuick
import App

Rectangle {
    id: root
    color: Theme.chat
    property string tab
    property bool channel: false
    property bool secret: false
    property string dialog
    Component { id: botDialog; NewBotDialog {} }
    Component { id: hookDialog; NewWebhookDialog {} }
    Component {
        id: secretDialog
        ShownSecretDialog {}
    }
    Timer {
        interval: 50
        running: true
        onTriggered: {
            demoState.selectServerFrom(demoIds.space, demoIds.general)
            later.start()
        }
    }
    Timer {
        id: later
        interval: 600
        onTriggered: {
            if (root.dialog === "bot") {
                Ui.openDialog(root, botDialog, {})
            } else if (root.dialog === "webhook") {
                Ui.openDialog(root, hookDialog, { choices: ["# general", "# critique", "# announcements"] })
            } else if (root.channel) {
                Screens.showChannelSettings(root, demoState, { id: demoIds.general })
            } else if (root.secret) {
                Ui.openDialog(root, secretDialog, { secret: {
                    title: "Webhook ready",
                    text: "Send a POST to this link with JSON like {\"content\": \"Hello\"}. Tools made for other chat services' webhooks work too.",
                    value: "https://chat.example.com/hooks/4182/q8VJt3nWm0cXr2LpYz7sKd5aHfE1uBgT",
                    kind: "webhook",
                    example: "curl -H 'Content-Type: application/json' -d '{\"content\":\"Hello\"}' https://chat.example.com/hooks/4182/q8VJt3nWm0cXr2LpYz7sKd5aHfE1uBgT",
                    warning: "This is shown only once. Anyone who has it can post as this webhook, so keep it private.",
                    clear: function() {}
                } })
            } else {
                const screen = Screens.showServerSettings(root, demoState, 0)
                const view = screen.view
                for (let i = 0; i < view.model.tabs.count; ++i)
                    if (view.model.tabs.get(i).key === root.tab)
                        view.model.choose(i)
                if (root.tab === "roles")
                    pickRole.start()
                pickRole.view = view
            }
        }
    }
    Timer {
        id: pickRole
        property var view
        interval: 300
        onTriggered: {
            const roles = findRoles(view)
            if (roles)
                roles.model.createRole()
        }
        function findRoles(item) {
            if (!item)
                return null
            if (item.objectName === "rolesTab")
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findRoles(item.children[i])
                if (found)
                    return found
            }
            return null
        }
    }
}
