// The settings of one channel or divider: its name and description, who
// may read older messages, slow mode, who can post (per role), who belongs
// to it, its place in the list and its deletion. It keeps the channel as
// it was when opened; the core refuses what the user may not do.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    property var state
    property var channel
    objectName: "channelSettingsDialog"
    title: settings.title
    width: Math.min(440 + 44, parent ? parent.width - 32 : 484)
    readonly property alias model: settings

    ChannelSettingsModel {
        id: settings
        state: dialog.state
        channelId: dialog.channel ? dialog.channel.id : null
        onNotice: function(text) { Ui.toast(dialog, text) }
        onFailed: function(text) { Ui.toast(dialog, text) }
        onCloseRequested: dialog.close()
    }

    component Rule: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: Theme.border
    }

    contentItem: Column {
        spacing: 14
        Flickable {
            id: scroller
            width: parent.width
            height: Math.min(body.implicitHeight, (dialog.parent ? dialog.parent.height : 800) - 240)
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Column {
                id: body
                width: scroller.width
                spacing: 14

                Item {
                    visible: !settings.loaded
                    width: parent.width
                    height: 80
                    BusyIndicator {
                        objectName: "channelSettingsLoading"
                        anchors.centerIn: parent
                        running: parent.visible
                    }
                }
                Column {
                    visible: settings.loaded
                    width: parent.width
                    spacing: 14
                    DialogField {
                        id: nameField
                        width: parent.width
                        label: settings.nameLabel
                        fieldObjectName: "channelSettingsName"
                        field.maximumLength: 64
                        Component.onCompleted: text = settings.name
                    }
                    Column {
                        visible: !settings.divider
                        width: parent.width
                        spacing: 6
                        Text {
                            text: "Description"
                            textFormat: Text.PlainText
                            color: Theme.muted
                            font.pixelSize: 12 * AppFrame.textScale
                            font.weight: Font.Bold
                        }
                        Rectangle {
                            width: parent.width
                            height: Math.max(44, Math.min(topic.contentHeight, 3 * topic.font.pixelSize * 1.4) + 22)
                            radius: 10
                            color: Theme.input
                            border.width: topic.activeFocus ? 1.5 : 1
                            border.color: topic.activeFocus ? Theme.accent : Theme.border
                            TextArea {
                                id: topic
                                objectName: "channelSettingsTopic"
                                Accessible.name: "Description"
                                anchors.fill: parent
                                leftPadding: 14
                                rightPadding: 14
                                topPadding: 11
                                bottomPadding: 11
                                wrapMode: TextEdit.Wrap
                                textFormat: TextEdit.PlainText
                                color: Theme.text
                                selectionColor: Theme.accent
                                selectedTextColor: "white"
                                font.pixelSize: 15 * AppFrame.textScale
                                background: null
                                FieldHint { text: "What's this channel for?" }
                                Component.onCompleted: text = settings.topic
                                onTextChanged: if (length > 300) remove(300, length)
                            }
                        }
                    }
                    SettingsButton {
                        objectName: "channelSettingsSave"
                        anchors.right: parent.right
                        filled: true
                        text: "Save"
                        enabled: settings.canSave(nameField.text, topic.text) && !settings.busy
                        onClicked: settings.save(nameField.text, topic.text)
                    }
                    Rule {}

                    Column {
                        visible: !settings.divider
                        width: parent.width
                        spacing: 14
                        LabeledSwitch {
                            width: parent.width
                            text: "New members can read older messages"
                            detail: "Applies to people added from now on. When off, the channel switches to a new key whenever someone joins."
                            switchObjectName: "channelSettingsHistory"
                            checked: settings.historyVisible
                            onCheckedChanged: if (settings.loaded && checked !== settings.historyVisible) settings.setHistoryVisible(checked)
                        }
                        Item {
                            width: parent.width
                            height: Math.max(slowLines.implicitHeight, slow.height)
                            Icon {
                                id: timerIcon
                                anchors.left: parent.left
                                anchors.verticalCenter: parent.verticalCenter
                                name: "timer"
                                size: 20
                                color: Theme.muted
                            }
                            Column {
                                id: slowLines
                                anchors.left: timerIcon.right
                                anchors.leftMargin: 10
                                anchors.right: slow.left
                                anchors.rightMargin: 10
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 2
                                Text {
                                    width: parent.width
                                    text: "Slow mode"
                                    textFormat: Text.PlainText
                                    color: Theme.text
                                    font.pixelSize: 14 * AppFrame.textScale
                                }
                                Text {
                                    width: parent.width
                                    text: "How long people wait between messages. Moderators skip it."
                                    textFormat: Text.PlainText
                                    color: Theme.muted
                                    font.pixelSize: 12 * AppFrame.textScale
                                    wrapMode: Text.Wrap
                                }
                            }
                            ModChoice {
                                id: slow
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: 140
                                label: ""
                                boxHeight: 38
                                boxObjectName: "channelSettingsSlowMode"
                                box.Accessible.name: "Slow mode"
                                model: settings.slowLabels
                                currentIndex: settings.slowIndex
                                onPicked: function(index) { settings.setSlowMode(index) }
                            }
                        }
                        Rule {}
                        TabHeading { text: "Who can post"; font.pixelSize: 16 * AppFrame.textScale }
                        Text {
                            objectName: "channelSettingsPostingNote"
                            width: parent.width
                            text: settings.postingNote
                            textFormat: Text.PlainText
                            color: Theme.muted
                            font.pixelSize: 12.5 * AppFrame.textScale
                            wrapMode: Text.Wrap
                        }
                        Repeater {
                            model: settings.roles
                            Item {
                                id: roleRow
                                required property var row
                                width: body.width
                                height: Math.max(chip.height, posting.height)
                                RoleChip {
                                    id: chip
                                    anchors.left: parent.left
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: roleRow.row.name
                                    roleColor: roleRow.row.color
                                    selected: true
                                }
                                ModChoice {
                                    id: posting
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 150
                                    boxHeight: 36
                                    boxObjectName: "channelPosting_" + roleRow.row.id
                                    box.Accessible.name: "Who can post: " + roleRow.row.name
                                    model: ["Default", "Can post", "Can't post"]
                                    currentIndex: roleRow.row.posting
                                    onPicked: function(index) { settings.setPosting(roleRow.row.id, index) }
                                }
                            }
                        }
                        Rule {}
                        Item {
                            width: parent.width
                            height: Math.max(membersHeading.implicitHeight, addMember.height)
                            TabHeading {
                                id: membersHeading
                                objectName: "channelSettingsMembersHeading"
                                anchors.left: parent.left
                                anchors.right: addMember.visible ? addMember.left : parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                text: settings.membersHeading
                                font.pixelSize: 16 * AppFrame.textScale
                            }
                            SettingsButton {
                                id: addMember
                                objectName: "channelSettingsAdd"
                                visible: settings.canAddMembers
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                flatText: true
                                text: "Add"
                                iconName: "person-add"
                                onClicked: Dialogs.askText(dialog, "Add someone", "Username", {}, function(text) {
                                    if (text !== undefined && Ui.mounted(dialog))
                                        settings.addMember(text)
                                })
                            }
                        }
                        Repeater {
                            model: settings.members
                            Item {
                                id: memberRow
                                required property var row
                                objectName: "channelMember_" + row.user
                                width: body.width
                                height: 40
                                UserAvatar {
                                    id: avatar
                                    anchors.left: parent.left
                                    anchors.verticalCenter: parent.verticalCenter
                                    state: dialog.state
                                    userId: memberRow.row.user
                                    serverId: settings.serverId
                                    size: 30
                                    showStatus: true
                                    ringColor: Theme.theme.dialogBackground
                                }
                                UserName {
                                    anchors.left: avatar.right
                                    anchors.leftMargin: 10
                                    anchors.right: remove.left
                                    anchors.rightMargin: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    state: dialog.state
                                    userId: memberRow.row.user
                                    serverId: settings.serverId
                                    elide: Text.ElideRight
                                }
                                HomeIconButton {
                                    id: remove
                                    objectName: "channelMemberRemove_" + memberRow.row.user
                                    visible: memberRow.row.removable
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    icon: "close"
                                    tooltip: "Remove (the channel switches to a new key)"
                                    onClicked: settings.removeMember(memberRow.row.user)
                                }
                            }
                        }
                    }
                }
            }
        }
        Item {
            width: parent.width
            height: closeButton.height
            Row {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                HomeIconButton {
                    objectName: "channelMoveUp"
                    icon: "arrow-up"
                    tooltip: "Move up"
                    onClicked: settings.move(-1)
                }
                HomeIconButton {
                    objectName: "channelMoveDown"
                    icon: "arrow-down"
                    tooltip: "Move down"
                    onClicked: settings.move(1)
                }
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                ModDangerButton {
                    objectName: "channelDelete"
                    text: "Delete"
                    onClicked: Dialogs.confirm(dialog, {
                        title: settings.deleteTitle,
                        text: settings.deleteText,
                        action: "Delete",
                        destructive: true
                    }, function(yes) {
                        if (yes && Ui.mounted(dialog))
                            settings.deleteChannel()
                    })
                }
                DialogButton {
                    id: closeButton
                    objectName: "channelSettingsClose"
                    text: "Close"
                    onClicked: dialog.close()
                }
            }
        }
    }
}
