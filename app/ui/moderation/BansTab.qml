// The Bans tab: the people banned from the space, each with its reason and
// time, and "Unban".
import QtQuick
import QtQuick.Controls.Basic
import App

Flickable {
    id: tab
    property var state
    objectName: "bansTab"
    contentHeight: body.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    BansModel {
        id: bans
        state: tab.state
        onNotice: function(text) { Ui.toast(tab, text) }
        onFailed: function(text) { Ui.toast(tab, text) }
    }
    readonly property alias model: bans

    Column {
        id: body
        x: 24
        y: 24
        width: tab.width - 48
        spacing: 10
        ModTitle { width: parent.width; text: "Bans" }
        ModNote {
            width: parent.width
            text: "Banned people are removed and can't rejoin. Ban someone from their profile card (tap their name)."
        }
        Text {
            objectName: "bansError"
            visible: bans.error.length > 0
            width: parent.width
            text: bans.error
            textFormat: Text.PlainText
            color: "#F2545B"
            font.pixelSize: 14 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        ProgressBar {
            objectName: "bansLoading"
            visible: !bans.loaded && bans.error.length === 0
            width: parent.width
            indeterminate: true
        }
        Text {
            objectName: "bansNone"
            visible: bans.loaded && bans.bans.count === 0
            text: "Nobody is banned."
            textFormat: Text.PlainText
            color: Theme.faint
            font.pixelSize: 14 * AppFrame.textScale
        }
        Repeater {
            model: bans.bans
            ModCard {
                id: banCard
                required property var row
                objectName: "ban_" + row.user
                title: "@" + row.handle
                subtitle: row.subtitle
                leading: Icon {
                    name: "block"
                    size: 22
                    color: "#F2545B"
                }
                trailing: SettingsButton {
                    objectName: "unban_" + banCard.row.user
                    flatText: true
                    text: "Unban"
                    onClicked: bans.unban(banCard.row.user, banCard.row.handle)
                }
            }
        }
    }
}
