// The Members tab: everyone in the space with their marks (crown, BOT, a
// time-out) and role chips; a tap opens their profile card in this space.
import QtQuick
import QtQuick.Controls.Basic
import App

Item {
    id: tab
    property var state
    objectName: "membersTab"

    SpaceMembersModel {
        id: members
        state: tab.state
    }

    Column {
        id: head
        x: 24
        y: 24
        width: tab.width - 48
        spacing: 6
        TabHeading {
            objectName: "membersTitle"
            width: parent.width
            text: members.title
        }
        Text {
            width: parent.width
            text: "Tap someone to see their profile, change their roles or kick them."
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 14 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
    }

    ListView {
        id: list
        objectName: "membersTabRows"
        anchors.top: head.bottom
        anchors.topMargin: 12
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        model: members.rows
        spacing: 2
        delegate: ItemDelegate {
            id: entry
            required property var row
            required property string key
            objectName: "spaceMember_" + row.user
            width: ListView.view.width
            padding: 8
            leftPadding: 12
            hoverEnabled: true
            Accessible.name: name.text + ", @" + entry.row.handle
            onClicked: Screens.showProfileCard(tab, tab.state, entry.row.user, members.serverId)
            background: Rectangle {
                radius: 10
                color: entry.hovered ? Theme.hover : "transparent"
            }
            contentItem: Item {
                implicitHeight: Math.max(avatar.height, lines.implicitHeight)
                UserAvatar {
                    id: avatar
                    anchors.verticalCenter: parent.verticalCenter
                    state: tab.state
                    userId: entry.row.user
                    serverId: members.serverId
                    size: 38
                    showStatus: true
                    ringColor: Theme.chat
                }
                Column {
                    id: lines
                    anchors.left: avatar.right
                    anchors.leftMargin: 12
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Row {
                        id: nameRow
                        width: parent.width
                        spacing: 6
                        UserName {
                            id: name
                            objectName: "spaceMemberName_" + entry.row.user
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.max(0, Math.min(implicitWidth, nameRow.width - marks.width - nameRow.spacing))
                            state: tab.state
                            userId: entry.row.user
                            serverId: members.serverId
                            font.pixelSize: 15 * AppFrame.textScale
                            font.weight: Font.DemiBold
                        }
                        Row {
                            id: marks
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 6
                            Icon {
                                objectName: "spaceMemberCrown_" + entry.row.user
                                anchors.verticalCenter: parent.verticalCenter
                                visible: entry.row.owner === true
                                name: "crown"
                                size: 16
                                color: "#F0B232"
                            }
                            TagBadge {
                                objectName: "spaceMemberBot_" + entry.row.user
                                anchors.verticalCenter: parent.verticalCenter
                                visible: entry.row.bot === true
                                text: "BOT"
                            }
                            Icon {
                                id: timer
                                objectName: "spaceMemberTimeout_" + entry.row.user
                                anchors.verticalCenter: parent.verticalCenter
                                visible: entry.row.timedOut === true
                                name: "timer-off"
                                size: 16
                                color: "#F2545B"
                                Accessible.role: Accessible.StaticText
                                Accessible.name: entry.row.timeoutTip
                                HoverHandler { id: timerHover }
                                PlainToolTip {
                                    shown: timerHover.hovered
                                    text: entry.row.timeoutTip
                                }
                            }
                        }
                    }
                    Flow {
                        width: parent.width
                        spacing: 4
                        Text {
                            objectName: "spaceMemberHandle_" + entry.row.user
                            height: 20
                            verticalAlignment: Text.AlignVCenter
                            text: "@" + entry.row.handle
                            textFormat: Text.PlainText
                            color: Theme.muted
                            font.pixelSize: 13 * AppFrame.textScale
                        }
                        Repeater {
                            model: entry.row.roles
                            RoleChip {
                                required property var modelData
                                objectName: "spaceMemberRole_" + entry.row.user + "_" + modelData.id
                                name: modelData.name
                                roleColor: modelData.color
                                selected: true
                            }
                        }
                    }
                }
            }
        }
    }
}
