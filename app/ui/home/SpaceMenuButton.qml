// The three-dot menu of the selected space. Its entries follow the user's
// permissions there, asked when the menu opens.
import QtQuick
import QtQuick.Controls.Basic
import App

Item {
    id: button
    property var state
    property var server
    objectName: "spaceMenuButton"
    readonly property alias menu: menu
    implicitWidth: dots.implicitWidth
    implicitHeight: dots.implicitHeight

    SpaceMenuModel {
        id: menuModel
        state: button.state
        server: button.server
    }

    function choose(value) {
        menu.close()
        const ctx = button
        const state = button.state
        const id = menuModel.serverRecord().id
        switch (value) {
        case "invite": Screens.showServerSettings(ctx, state, 3); break
        case "settings": Screens.showServerSettings(ctx, state, 0); break
        case "channel": Dialogs.createChannelDialog(ctx, state, false); break
        case "divider": Dialogs.createChannelDialog(ctx, state, true); break
        case "leaderboard": Screens.showLeaderboard(ctx, state, id); break
        case "profile": Screens.showProfileEditor(ctx, state, id); break
        case "mute": menuModel.toggleMute(); break
        case "leave": HomeDialogs.leaveServerDialog(ctx, state, menuModel.serverRecord()); break
        }
    }

    HomeIconButton {
        id: dots
        objectName: "spaceMenuOpen"
        icon: "dots"
        iconSize: 19
        iconColor: Theme.muted
        tooltip: "Space menu"
        onClicked: {
            menu.entries = menuModel.entries()
            menu.open()
        }
    }

    Popup {
        id: menu
        objectName: "spaceMenu"
        property var entries: []
        y: button.height + 4
        x: Math.min(0, (parent && parent.Window.window ? parent.Window.window.width - button.mapToItem(null, 0, 0).x - width - 8 : 0))
        padding: 6
        width: 230
        modal: false
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle {
            color: Theme.raised
            radius: 12
            border.color: Theme.border
        }
        contentItem: Column {
            Repeater {
                model: menu.entries
                delegate: Rectangle {
                    id: entry
                    required property var modelData
                    readonly property color tone: modelData.tone === "accent" ? Theme.accent
                                                : modelData.tone === "danger" ? "#F2545B" : "transparent"
                    readonly property bool toned: modelData.tone !== ""
                    objectName: "spaceMenu_" + modelData.value
                    property string label: modelData.label
                    width: menu.availableWidth
                    height: 48
                    radius: 8
                    color: entryArea.containsMouse ? Theme.hover : "transparent"
                    activeFocusOnTab: true
                    Accessible.role: Accessible.MenuItem
                    Accessible.name: entry.modelData.label
                    Accessible.onPressAction: button.choose(entry.modelData.value)
                    Keys.onReturnPressed: button.choose(entry.modelData.value)
                    Keys.onEnterPressed: button.choose(entry.modelData.value)
                    Keys.onSpacePressed: button.choose(entry.modelData.value)
                    FocusRing {}
                    Icon {
                        id: entryIcon
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        name: entry.modelData.icon
                        size: 19
                        color: entry.toned ? entry.tone : Theme.muted
                    }
                    Text {
                        anchors.left: entryIcon.right
                        anchors.leftMargin: 14
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.modelData.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: entry.toned ? entry.tone : Theme.text
                        font.pixelSize: 14 * AppFrame.textScale
                    }
                    MouseArea {
                        id: entryArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: button.choose(entry.modelData.value)
                    }
                }
            }
        }
    }
}
