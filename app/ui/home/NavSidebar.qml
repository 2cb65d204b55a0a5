// The rail of the desktop layout: Home, Messages, Moments and Friends,
// then the spaces under their heading, each expanding into its channels.
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: rail
    property var state
    objectName: "navSidebar"
    color: Theme.sidebar

    NavCounts { id: counts; state: rail.state }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            x: 10
            y: 12
            width: flick.width - 20
            spacing: 2

            NavItem {
                objectName: "navHome"
                width: parent.width
                icon: "home"
                selectedIcon: "home-filled"
                label: "Home"
                selected: counts.homeSelected
                onTapped: rail.state.selectHome()
            }
            NavItem {
                objectName: "navMessages"
                width: parent.width
                icon: "chat"
                label: "Messages"
                selected: counts.messagesSelected
                count: counts.messages
                onTapped: counts.openMessages()
            }
            NavItem {
                objectName: "navMoments"
                width: parent.width
                icon: "sparkle"
                label: "Moments"
                dot: counts.momentsDot
                onTapped: HomeDialogs.openMoments(rail, rail.state)
            }
            NavItem {
                objectName: "navFriends"
                width: parent.width
                icon: "people"
                label: "Friends"
                selected: counts.friendsSelected
                count: counts.friends
                onTapped: rail.state.selectFriends()
            }
            Item { width: 1; height: 8 }
            SectionLabel {
                width: parent.width
                HomeIconButton {
                    objectName: "railAddSpace"
                    icon: "plus"
                    iconSize: 19
                    tooltip: "Create or join a space"
                    onClicked: Dialogs.addServerDialog(rail, rail.state)
                }
            }
            Repeater {
                model: counts.spaces
                delegate: SpaceTree {
                    required property var record
                    width: column.width
                    state: rail.state
                    server: record
                    selected: rail.state.serverId === record.id
                    unread: counts.spaceCounts[String(record.id)] || 0
                }
            }
            Rectangle {
                objectName: "noSpacesCard"
                visible: !counts.hasSpaces
                width: parent.width
                height: visible ? cardColumn.implicitHeight + 28 : 0
                radius: 14
                color: Theme.chat
                border.color: Theme.border
                border.width: 1
                Column {
                    id: cardColumn
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: 12
                    Text {
                        width: parent.width
                        text: "Spaces are communities with channels."
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.muted
                        font.pixelSize: 13 * AppFrame.textScale
                    }
                    Flow {
                        width: parent.width
                        spacing: 8
                        HomeButton {
                            objectName: "noSpacesCreate"
                            text: "Create"
                            look: "tonal"
                            onClicked: Dialogs.addServerDialog(rail, rail.state)
                        }
                        HomeButton {
                            objectName: "noSpacesExplore"
                            text: "Explore"
                            look: "outlined"
                            onClicked: Screens.showExplore(rail, rail.state)
                        }
                    }
                }
            }
        }
    }
}
