// The settings of the selected space: its tabs, by the user's permissions
// there, in a side column from a window 800 wide, else in a row under a
// title bar; the shown tab's content beside or below them. With no space
// selected any more (deleted or left elsewhere) it asks to be closed.
import QtQuick
import QtQuick.Controls.Basic
import App

Item {
    id: root
    property var state
    property int tab: 0
    property real windowWidth: width
    // The rounding of the dialog the screen sits in (0 on a page).
    property real cornerRadius: 0
    signal closeRequested()
    objectName: "serverSettingsView"

    ServerSettingsModel {
        id: settings
        state: root.state
        tab: root.tab
        windowWidth: root.windowWidth
    }
    readonly property alias model: settings

    // Closed once the frame that found no space is drawn.
    Timer {
        id: closeLater
        interval: 0
        onTriggered: root.closeRequested()
    }
    Connections {
        target: settings
        function onServerChanged() {
            if (!settings.hasServer)
                closeLater.start()
        }
    }

    // ------------------------------------------------------ side column
    Rectangle {
        id: column
        visible: settings.wide
        width: 220
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        color: Theme.sidebar
        radius: root.cornerRadius
        // Only the outer corners round.
        Rectangle {
            visible: parent.radius > 0
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.right: parent.right
            width: parent.radius
            color: parent.color
        }
        Text {
            id: columnTitle
            objectName: "settingsServerName"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 16
            anchors.topMargin: 22
            text: settings.serverName.toUpperCase()
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 12 * AppFrame.textScale
            font.weight: Font.ExtraBold
            font.letterSpacing: 0.5
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Column {
            anchors.top: columnTitle.bottom
            anchors.topMargin: 10
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 8
            spacing: 2
            Repeater {
                model: settings.tabs
                SettingsTabEntry {
                    required property var row
                    required property int index
                    objectName: settings.wide ? "settingsTab_" + row.key : ""
                    width: parent.width
                    text: row.label
                    iconName: row.icon
                    chosen: index === settings.current
                    onClicked: settings.choose(index)
                }
            }
        }
        SettingsButton {
            objectName: "settingsClose"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 12
            text: "Close"
            iconName: "close"
            onClicked: root.closeRequested()
        }
    }

    // ------------------------------------------- title bar and tab row
    Rectangle {
        id: bar
        visible: !settings.wide
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: visible ? 56 : 0
        color: Theme.rail
        radius: root.cornerRadius
        // Only the top corners round (in a dialog).
        Rectangle {
            visible: parent.radius > 0
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
        HomeIconButton {
            objectName: "settingsBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            icon: "back"
            tooltip: "Back"
            onClicked: root.closeRequested()
        }
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 60
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: settings.serverName
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 18 * AppFrame.textScale
            font.weight: Font.Bold
            elide: Text.ElideRight
        }
    }
    ListView {
        id: tabRow
        objectName: "settingsTabRow"
        visible: !settings.wide
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: visible ? 44 : 0
        orientation: ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: settings.tabs
        currentIndex: settings.current
        onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
        delegate: SettingsTabEntry {
            required property var row
            required property int index
            objectName: settings.wide ? "" : "settingsTab_" + row.key
            inColumn: false
            text: row.label
            iconName: row.icon
            chosen: index === settings.current
            onClicked: settings.choose(index)
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    // ------------------------------------------------------- the tab
    Loader {
        id: content
        objectName: "settingsContent"
        anchors.top: settings.wide ? parent.top : tabRow.bottom
        anchors.bottom: parent.bottom
        anchors.left: settings.wide ? column.right : parent.left
        anchors.right: parent.right
        active: settings.hasServer
        sourceComponent: {
            switch (settings.currentKey) {
            case "overview": return overviewTab
            case "members": return membersTab
            case "invites": return invitesTab
            case "emoji": return emojiTab
            case "roles": return rolesTab
            case "bans": return bansTab
            case "audit": return auditTab
            case "bots": return botsTab
            default: return standIn
            }
        }
    }
    Component { id: overviewTab; ServerOverviewTab { state: root.state; onDeleted: root.closeRequested() } }
    Component { id: membersTab; SpaceMembersTab { state: root.state } }
    Component { id: invitesTab; InvitesTab { state: root.state } }
    Component { id: emojiTab; EmojiSettings { state: root.state } }
    Component { id: rolesTab; RolesTab { state: root.state; windowWidth: root.windowWidth } }
    Component { id: bansTab; BansTab { state: root.state } }
    Component { id: auditTab; AuditLogTab { state: root.state } }
    Component { id: botsTab; BotsTab { state: root.state } }
    Component {
        id: standIn
        SettingsStandIn {
            title: settings.currentLabel
        }
    }
}
