// The top bar's user menu: the signed-in user's avatar, which opens a menu
// with the user's card, the presence choices, the settings and sign-out.
import QtQuick
import QtQuick.Controls.Basic
import App

Item {
    id: me
    property var state
    objectName: "meMenu"
    implicitWidth: 40
    implicitHeight: 40

    MeMenuModel {
        id: menuModel
        state: me.state
    }

    function openMenu() { popup.open() }

    // Runs a chosen entry; choices made once the menu's view is gone are
    // ignored, except a presence change.
    function choose(entry) {
        popup.close()
        if (entry.kind === "presence") {
            const call = menuModel.choosePresence(entry.key)
            if (call)
                call.failed.connect(function(error) {
                    if (Ui.mounted(me))
                        Ui.toast(me, error)
                })
            return
        }
        if (!Ui.mounted(me))
            return
        const s = me.state
        switch (entry.key) {
        case "card": Screens.showProfileCard(me, s, s.myId, null); break
        case "profile": Screens.showProfileEditor(me, s, menuModel.profileServer); break
        case "qr": Screens.showMyQr(me, s); break
        case "notifications": Screens.showPushSettings(me, s); break
        case "appearance": Screens.showAppearance(me, s); break
        case "voice": Screens.showAudioSettings(me, s); break
        case "activity": Screens.showActivitySettings(me, s); break
        case "desktop": Screens.showDesktopSettings(me, s); break
        case "admin": Screens.showAdminPanel(me, s); break
        case "privacy": Screens.showPrivacySettings(me, s); break
        case "blocked": Screens.showBlocked(me, s); break
        case "backup": Screens.showBackupSettings(me, s); break
        case "lock": Screens.showAppLockSettings(me, s); break
        case "signout": Screens.confirmSignOut(me, s); break
        }
    }

    UserAvatar {
        id: avatar
        objectName: "meMenuButton"
        anchors.centerIn: parent
        state: me.state
        userId: me.state ? me.state.myId : 0
        size: 36
        showStatus: true
        ringColor: Theme.rail
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: "You"
        Accessible.onPressAction: popup.open()
        onTapped: popup.open()
        HoverHandler { id: hover }
        PlainToolTip {
            shown: hover.hovered && !popup.visible
            text: "You"
        }
        TapHandler { onTapped: popup.open() }
    }

    Popup {
        id: popup
        objectName: "meMenuPopup"
        y: 48
        x: Math.min(0, me.width - width)
        width: 280
        padding: 6
        margins: 8
        modal: false
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle {
            radius: 12
            color: Theme.raised
            border.color: Theme.border
        }
        // The entries scroll when the window is too short to show them all
        // (the popup shrinks to its margins), so "Sign out" stays reachable.
        contentItem: Flickable {
            id: menuScroll
            objectName: "meMenuScroll"
            implicitHeight: menuEntries.implicitHeight
            contentHeight: menuEntries.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: menuScroll.contentHeight > menuScroll.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            Column {
                id: menuEntries
                width: menuScroll.width
                Repeater {
                    model: menuModel.entries
                    delegate: Item {
                        id: entry
                        required property var row
                        required property string key
                        width: popup.availableWidth
                        height: row.kind === "divider" ? 9 : row.kind === "card" ? 58
                              : row.kind === "presence" ? 38 : 48
                        objectName: "meEntry_" + key
                        readonly property bool acts: row.kind !== "divider"
                        activeFocusOnTab: acts
                        Accessible.role: acts ? Accessible.MenuItem : Accessible.Separator
                        Accessible.name: row.kind === "card" ? menuModel.cardName + ", " + menuModel.cardLine
                                                             : (row.label ? row.label : "")
                        Accessible.onPressAction: if (entry.acts) me.choose(entry.row)
                        Keys.onReturnPressed: if (entry.acts) me.choose(entry.row)
                        Keys.onEnterPressed: if (entry.acts) me.choose(entry.row)
                        Keys.onSpacePressed: if (entry.acts) me.choose(entry.row)
                        FocusRing {}

                        Rectangle {
                            visible: entry.row.kind === "divider"
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width
                            height: 1
                            color: Theme.border
                        }
                        Rectangle {
                            anchors.fill: parent
                            visible: entry.row.kind !== "divider"
                            radius: 8
                            color: tap.containsMouse ? Theme.hover : "transparent"
                        }
                        // The user's card.
                        Row {
                            visible: entry.row.kind === "card"
                            anchors.left: parent.left
                            anchors.leftMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 12
                            UserAvatar {
                                anchors.verticalCenter: parent.verticalCenter
                                state: me.state
                                userId: me.state ? me.state.myId : 0
                                size: 38
                                showStatus: true
                                ringColor: Theme.raised
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                width: entry.width - 38 - 12 - 16
                                Text {
                                    objectName: "meCardName"
                                    width: parent.width
                                    text: menuModel.cardName
                                    textFormat: Text.PlainText
                                    color: Theme.text
                                    font.weight: Font.Bold
                                    elide: Text.ElideRight
                                }
                                Text {
                                    objectName: "meCardLine"
                                    width: parent.width
                                    text: menuModel.cardLine
                                    textFormat: Text.PlainText
                                    color: Theme.muted
                                    font.pixelSize: 13 * AppFrame.textScale
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                            }
                        }
                        // A presence choice.
                        Row {
                            visible: entry.row.kind === "presence"
                            anchors.left: parent.left
                            anchors.leftMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 14
                            StatusDot {
                                anchors.verticalCenter: parent.verticalCenter
                                status: entry.row.dot || "offline"
                                size: 12
                                ringColor: Theme.raised
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: entry.row.label
                                textFormat: Text.PlainText
                                color: Theme.text
                            }
                        }
                        // A settings entry or sign-out.
                        Row {
                            visible: entry.row.kind === "entry" || entry.row.kind === "danger"
                            anchors.left: parent.left
                            anchors.leftMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 12
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: entry.row.icon
                                size: 19
                                color: entry.row.kind === "danger" ? "#F2545B" : Theme.muted
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: entry.row.label
                                textFormat: Text.PlainText
                                color: entry.row.kind === "danger" ? "#F2545B" : Theme.text
                            }
                        }
                        MouseArea {
                            id: tap
                            anchors.fill: parent
                            enabled: entry.row.kind !== "divider"
                            hoverEnabled: true
                            onClicked: me.choose(entry.row)
                        }
                    }
                }
            }
        }
    }
}
