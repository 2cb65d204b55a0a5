// The phone's You tab: the user's profile card, the presence chips and the
// settings rows, then sign-out.
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: you
    property var state
    objectName: "youPage"
    color: Theme.chat

    MeMenuModel {
        id: meModel
        state: you.state
    }

    function choosePresence(presence) {
        const call = meModel.choosePresence(presence)
        if (call)
            call.failed.connect(function(error) {
                if (Ui.mounted(you))
                    Ui.toast(you, error)
            })
    }

    function open(key) {
        const s = you.state
        switch (key) {
        case "profile": Screens.showProfileEditor(you, s, null); break
        case "friends": s.selectFriends(); break
        case "privacy": Screens.showPrivacySettings(you, s); break
        case "blocked": Screens.showBlocked(you, s); break
        case "notifications": Screens.showPushSettings(you, s); break
        case "appearance": Screens.showAppearance(you, s); break
        case "backup": Screens.showBackupSettings(you, s); break
        case "lock": Screens.showAppLockSettings(you, s); break
        case "activity": Screens.showActivitySettings(you, s); break
        case "admin": Screens.showAdminPanel(you, s); break
        case "signout": Screens.confirmSignOut(you, s); break
        }
    }

    component SettingsRow: Rectangle {
        id: settingsRow
        property string iconName
        property string title
        property string subtitle
        signal tapped()
        width: parent ? parent.width : 0
        height: Math.max(58, rowLines.implicitHeight + 20)
        radius: 14
        color: rowTap.containsMouse ? Theme.hover : "transparent"
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: title
        Accessible.description: subtitle
        Accessible.onPressAction: settingsRow.tapped()
        Keys.onReturnPressed: settingsRow.tapped()
        Keys.onEnterPressed: settingsRow.tapped()
        Keys.onSpacePressed: settingsRow.tapped()
        FocusRing {}
        Icon {
            id: rowIcon
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            name: settingsRow.iconName
            size: 22
            color: Theme.accent
        }
        Column {
            id: rowLines
            anchors.left: rowIcon.right
            anchors.leftMargin: 14
            anchors.right: chevron.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                width: parent.width
                text: settingsRow.title
                textFormat: Text.PlainText
                color: Theme.text
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                visible: text.length > 0
                text: settingsRow.subtitle
                textFormat: Text.PlainText
                color: Theme.muted
                font.pixelSize: 13 * AppFrame.textScale
                wrapMode: Text.Wrap
            }
        }
        Icon {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron-right"
            size: 18
            color: Theme.faint
        }
        MouseArea {
            id: rowTap
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: settingsRow.tapped()
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: page.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: page
            x: 20
            y: 20
            width: flick.width - 40
            spacing: 0

            // The profile card.
            Rectangle {
                id: card
                objectName: "youCard"
                width: parent.width
                height: cardColumn.implicitHeight
                radius: 14
                color: Theme.raised
                clip: true

                Column {
                    id: cardColumn
                    width: parent.width

                    Item {
                        id: banner
                        width: parent.width
                        height: 96
                        Rectangle {
                            objectName: "youBannerGradient"
                            anchors.fill: parent
                            visible: meModel.banner === null || meModel.banner === undefined
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop {
                                    position: 0
                                    color: meModel.accent !== null && meModel.accent !== undefined
                                           ? meModel.accent
                                           : Theme.forId(you.state ? you.state.myId : 0)
                                }
                                GradientStop { position: 1; color: "#22D3EE" }
                            }
                        }
                        MediaImage {
                            anchors.fill: parent
                            visible: meModel.banner !== null && meModel.banner !== undefined
                            state: you.state
                            reference: meModel.banner
                            fillMode: Image.PreserveAspectCrop
                        }
                    }
                    // The avatar overlaps the banner by 40 px.
                    Item {
                        width: parent.width
                        height: 88 - 40
                        UserAvatar {
                            objectName: "youAvatar"
                            x: 16
                            y: -40
                            state: you.state
                            userId: you.state ? you.state.myId : 0
                            size: 88
                            showStatus: true
                            ringColor: Theme.raised
                            activeFocusOnTab: true
                            Accessible.role: Accessible.Button
                            Accessible.name: "Edit profile"
                            Accessible.onPressAction: Screens.showProfileEditor(you, you.state, null)
                            onTapped: Screens.showProfileEditor(you, you.state, null)
                            TapHandler {
                                onTapped: Screens.showProfileEditor(you, you.state, null)
                            }
                        }
                    }
                    Item { width: 1; height: 10 }
                    Column {
                        x: 16
                        width: parent.width - 32
                        spacing: 0
                        Text {
                            objectName: "youName"
                            width: parent.width
                            text: meModel.name
                            textFormat: Text.PlainText
                            color: Theme.text
                            font.pixelSize: 22 * AppFrame.textScale
                            font.weight: Font.ExtraBold
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "youHandle"
                            width: parent.width
                            text: "@" + meModel.handle
                            textFormat: Text.PlainText
                            color: Theme.faint
                            elide: Text.ElideRight
                        }
                        Item { width: 1; height: meModel.statusLine.length > 0 ? 6 : 0 }
                        Text {
                            objectName: "youStatusLine"
                            width: parent.width
                            visible: meModel.statusLine.length > 0
                            text: meModel.statusLine
                            textFormat: Text.PlainText
                            color: Theme.muted
                            wrapMode: Text.Wrap
                        }
                        Item { width: 1; height: meModel.activityLine.length > 0 ? 2 : 0 }
                        Text {
                            objectName: "youActivityLine"
                            width: parent.width
                            visible: meModel.activityLine.length > 0
                            text: "🎮 " + meModel.activityLine
                            textFormat: Text.PlainText
                            color: Theme.muted
                            font.pixelSize: 13 * AppFrame.textScale
                            elide: Text.ElideRight
                        }
                        Item { width: 1; height: 10 }
                        Row {
                            spacing: 8
                            Button {
                                id: editButton
                                objectName: "youEdit"
                                Accessible.name: text
                                text: "Edit"
                                onClicked: Screens.showProfileEditor(you, you.state, null)
                                leftPadding: 14
                                rightPadding: 16
                                contentItem: Row {
                                    spacing: 6
                                    Icon { name: "edit"; size: 16; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: editButton.text
                                        color: Theme.accent
                                        font.weight: Font.DemiBold
                                    }
                                }
                                background: Rectangle {
                                    implicitHeight: 36
                                    radius: 18
                                    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b,
                                                   editButton.down ? 0.32 : editButton.hovered ? 0.26 : 0.2)
                                }
                            }
                            Button {
                                id: qrButton
                                objectName: "youQr"
                                Accessible.name: text
                                text: "My QR"
                                onClicked: Screens.showMyQr(you, you.state)
                                leftPadding: 14
                                rightPadding: 16
                                contentItem: Row {
                                    spacing: 6
                                    Icon { name: "qr"; size: 16; color: Theme.text; anchors.verticalCenter: parent.verticalCenter }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: qrButton.text
                                        color: Theme.text
                                        font.weight: Font.DemiBold
                                    }
                                }
                                background: Rectangle {
                                    implicitHeight: 36
                                    radius: 18
                                    color: qrButton.hovered ? Theme.hover : "transparent"
                                    border.color: Theme.border
                                    border.width: 1
                                }
                            }
                        }
                        Item { width: 1; height: 16 }
                    }
                }
            }

            Item { width: 1; height: 4 + 12 }

            // The presence chips, centred and wrapping.
            Item {
                id: chips
                objectName: "youPresence"
                width: parent.width
                height: 34

                function relayout() {
                    const gap = 8
                    const lines = [[]]
                    let lineWidth = 0
                    for (let i = 0; i < chipRepeater.count; ++i) {
                        const chip = chipRepeater.itemAt(i)
                        if (!chip)
                            return
                        const line = lines[lines.length - 1]
                        if (line.length > 0 && lineWidth + gap + chip.width > width) {
                            lines.push([chip])
                            lineWidth = chip.width
                        } else {
                            lineWidth += (line.length > 0 ? gap : 0) + chip.width
                            line.push(chip)
                        }
                    }
                    let y = 0
                    for (const line of lines) {
                        let total = 0
                        for (const chip of line)
                            total += chip.width
                        total += gap * (line.length - 1)
                        let x = Math.max(0, (width - total) / 2)
                        for (const chip of line) {
                            chip.x = x
                            chip.y = y
                            x += chip.width + gap
                        }
                        y += 34 + gap
                    }
                    height = Math.max(34, y - gap)
                }
                onWidthChanged: relayout()

                Repeater {
                    id: chipRepeater
                    model: meModel.presenceChoices
                    onItemAdded: chips.relayout()
                    delegate: Rectangle {
                        id: chip
                        required property var modelData
                        readonly property bool chosen: meModel.presence === modelData.presence
                        objectName: "presenceChip_" + modelData.presence
                        width: chipRow.implicitWidth + 24
                        height: 34
                        radius: 17
                        color: chosen ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.22)
                                      : Theme.input
                        border.color: chosen ? Theme.accent : Theme.border
                        border.width: 1
                        onWidthChanged: chips.relayout()
                        activeFocusOnTab: true
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData.label
                        Accessible.checkable: true
                        Accessible.checked: chosen
                        Accessible.onPressAction: you.choosePresence(chip.modelData.presence)
                        Accessible.onToggleAction: you.choosePresence(chip.modelData.presence)
                        Keys.onReturnPressed: you.choosePresence(chip.modelData.presence)
                        Keys.onEnterPressed: you.choosePresence(chip.modelData.presence)
                        Keys.onSpacePressed: you.choosePresence(chip.modelData.presence)
                        FocusRing {}
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 8
                            StatusDot {
                                anchors.verticalCenter: parent.verticalCenter
                                status: chip.modelData.dot
                                size: 14
                                ringColor: Theme.input
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: chip.modelData.label
                                textFormat: Text.PlainText
                                color: Theme.text
                                font.weight: chip.chosen ? Font.DemiBold : Font.Normal
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: you.choosePresence(chip.modelData.presence)
                        }
                    }
                }
            }

            Item { width: 1; height: 20 }

            Rectangle {
                objectName: "youSettings"
                width: parent.width
                height: settingsColumn.implicitHeight
                radius: 14
                color: Theme.raised
                Column {
                    id: settingsColumn
                    width: parent.width
                    Repeater {
                        model: meModel.youRows
                        delegate: SettingsRow {
                            required property var row
                            objectName: "youRow_" + row.key
                            iconName: row.icon
                            title: row.title
                            subtitle: row.subtitle
                            onTapped: you.open(row.key)
                        }
                    }
                }
            }

            Item { width: 1; height: 16 }

            Rectangle {
                width: parent.width
                height: signOutRow.height
                radius: 14
                color: Theme.raised
                SettingsRow {
                    id: signOutRow
                    objectName: "youRow_signout"
                    iconName: "logout"
                    title: "Sign out"
                    subtitle: "Remove your account from this device"
                    onTapped: you.open("signout")
                }
            }
        }
    }
}
