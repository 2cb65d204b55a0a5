// One channel of a space's list: its icon, name, unread count and the
// control at its end; a voice channel shows who is in its room below.
import QtQuick
import App

Column {
    id: row
    property var state
    property var channelId
    property string name
    property string icon
    property bool live: false
    property bool bold: false
    property int unread: 0
    property bool selected: false
    // "settings" (the cog of a manager), "join" (join the voice room) or "".
    property string trailing
    property bool voice: false
    property var record
    // The row was chosen from the keyboard or the accessibility tree (the
    // pointer's taps reach the list's own area over the row).
    signal activated()

    SidebarTile {
        objectName: "channelTile_" + row.channelId
        width: row.width
        selected: row.selected
        title: row.name
        titleWeight: row.bold ? Font.Bold : Font.Medium
        count: row.unread
        leading: Component {
            Icon {
                name: row.icon
                size: 20
                color: row.live ? "#23A55A" : Theme.faint
            }
        }
        trailing: row.trailing === "" ? null : trailingControl
        onTapped: row.activated()
    }
    Component {
        id: trailingControl
        HomeIconButton {
            objectName: (row.trailing === "settings" ? "channelSettings_" : "joinVoice_") + row.channelId
            icon: row.trailing === "settings" ? "cog" : "headset"
            iconSize: row.trailing === "settings" ? 16 : 17
            iconColor: Theme.faint
            tooltip: row.trailing === "settings" ? "Channel settings" : "Join voice"
            onClicked: {
                if (row.trailing === "settings") {
                    Screens.showChannelSettings(row, row.state, row.record)
                    return
                }
                const ctx = row
                row.state.joinRoomFrom(row.channelId).failed.connect(function(error) {
                    if (Ui.mounted(ctx))
                        Ui.toast(ctx, error)
                })
            }
        }
    }
    Loader {
        active: row.voice
        visible: active
        width: row.width
        sourceComponent: VoiceRoomMembers { state: row.state; channelId: row.channelId }
    }
}
