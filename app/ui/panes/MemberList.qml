// The member panel of the selected server: the members who are present,
// then those offline (dimmed); a spinner while the list loads, and a retry
// after a failed load.
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: panel
    property var state
    objectName: "memberList"
    color: Theme.sidebar

    MemberSections {
        id: sections
        state: panel.state
    }

    BusyIndicator {
        objectName: "membersLoading"
        anchors.centerIn: parent
        visible: sections.phase === "loading"
        running: visible
    }

    Column {
        objectName: "membersFailed"
        anchors.centerIn: parent
        visible: sections.phase === "failed"
        spacing: 8
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Couldn't load members"
            textFormat: Text.PlainText
            color: Theme.muted
        }
        Button {
            id: retryButton
            objectName: "membersRetry"
            Accessible.name: text
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Try again"
            flat: true
            onClicked: sections.retry()
            contentItem: Text {
                text: retryButton.text
                color: Theme.accent
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 8
                color: retryButton.hovered ? Theme.hover : "transparent"
            }
        }
    }

    ListView {
        id: list
        objectName: "memberRows"
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        topMargin: 4
        bottomMargin: 4
        clip: true
        visible: sections.phase === "list"
        model: sections.rows
        boundsBehavior: Flickable.StopAtBounds
        delegate: Item {
            id: entry
            required property var row
            required property string key
            readonly property bool isHeading: row.kind === "heading"
            width: ListView.view.width
            height: isHeading ? headingText.implicitHeight + 16 + 6 : 46

            Text {
                id: headingText
                // Named from the row: a Text whose accessible name is bound to
                // its own text starts without its text.
                Accessible.role: Accessible.Heading
                Accessible.name: entry.isHeading ? entry.row.text : ""
                objectName: "memberHeading_" + entry.key
                visible: entry.isHeading
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.leftMargin: 12
                anchors.rightMargin: 8
                anchors.bottomMargin: 6
                text: entry.isHeading ? entry.row.text : ""
                textFormat: Text.PlainText
                color: Theme.faint
                font.pixelSize: 12 * AppFrame.textScale
                font.weight: Font.ExtraBold
                font.letterSpacing: 0.6
                elide: Text.ElideRight
            }

            SidebarTile {
                objectName: entry.isHeading ? "" : "memberRow_" + entry.row.user
                visible: !entry.isHeading
                anchors.fill: parent
                opacity: entry.row.offline ? 0.45 : 1
                selected: false
                title: ""
                subtitle: entry.isHeading ? "" : entry.row.line
                leading: Component {
                    UserAvatar {
                        state: panel.state
                        userId: entry.row.user
                        serverId: sections.serverId
                        size: 34
                        showStatus: true
                        ringColor: Theme.sidebar
                    }
                }
                titleView: Component {
                    Row {
                        id: titleRow
                        spacing: 4
                        // A long name ends in "…" and leaves room for the crown and
                        // the tag after it.
                        UserName {
                            objectName: "memberName_" + entry.row.user
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.max(0, Math.min(implicitWidth, titleRow.width
                                   - (crown.visible ? crown.width + titleRow.spacing : 0)
                                   - (botTag.visible ? botTag.width + titleRow.spacing : 0)))
                            state: panel.state
                            userId: entry.row.user
                            serverId: sections.serverId
                            font.weight: Font.DemiBold
                        }
                        Icon {
                            id: crown
                            objectName: "ownerCrown_" + entry.row.user
                            anchors.verticalCenter: parent.verticalCenter
                            visible: entry.row.owner === true
                            name: "crown"
                            size: 14
                            color: "#F0B232"
                        }
                        TagBadge {
                            id: botTag
                            objectName: "botTag_" + entry.row.user
                            anchors.verticalCenter: parent.verticalCenter
                            visible: entry.row.bot === true
                            text: "BOT"
                        }
                    }
                }
                onTapped: Screens.showProfileCard(panel, panel.state, entry.row.user, sections.serverId)
            }
        }
    }
}
