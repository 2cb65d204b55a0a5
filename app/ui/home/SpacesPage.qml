// The phone's Spaces tab: one card per space, the selected one expanded
// into its channels.
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: page
    property var state
    objectName: "spacesPage"
    color: Theme.chat

    NavCounts { id: counts; state: page.state }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            x: 16
            y: 12
            width: flick.width - 32
            spacing: 10

            Item {
                width: parent.width
                height: 48
                Text {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Spaces"
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.pixelSize: 24 * AppFrame.textScale
                    font.weight: Font.ExtraBold
                }
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    HomeIconButton {
                        objectName: "spacesExplore"
                        icon: "compass"
                        tooltip: "Explore"
                        onClicked: Screens.showExplore(page, page.state)
                    }
                    HomeIconButton {
                        objectName: "spacesAdd"
                        icon: "plus"
                        tonal: true
                        tooltip: "Create or join"
                        onClicked: Dialogs.addServerDialog(page, page.state)
                    }
                }
            }
            Column {
                objectName: "spacesEmpty"
                visible: !counts.hasSpaces
                width: parent.width
                topPadding: 48
                spacing: 14
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "workspaces"
                    size: 56
                    color: Theme.faint
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Spaces are communities with channels.\nCreate one, join with an invite, or explore."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.muted
                    font.pixelSize: 14 * AppFrame.textScale
                }
            }
            Repeater {
                model: counts.spaces
                delegate: Rectangle {
                    id: card
                    required property var record
                    readonly property bool selected: page.state.serverId === record.id
                    readonly property int unread: counts.spaceCounts[String(record.id)] || 0
                    objectName: "spaceCard_" + record.id
                    width: column.width
                    height: cardRow.height + body.height + (body.height > 0 ? 8 : 0)
                    radius: 16
                    color: Theme.raised
                    clip: true

                    Item {
                        id: cardRow
                        objectName: "spaceCardRow_" + card.record.id
                        width: parent.width
                        height: 64
                        function toggle() { page.state.selectServerFrom(card.selected ? null : card.record.id) }
                        activeFocusOnTab: true
                        Accessible.role: Accessible.ListItem
                        Accessible.name: card.record.name
                        Accessible.selectable: true
                        Accessible.selected: card.selected
                        Accessible.onPressAction: toggle()
                        Keys.onReturnPressed: toggle()
                        Keys.onEnterPressed: toggle()
                        Keys.onSpacePressed: toggle()
                        FocusRing {}
                        MouseArea {
                            anchors.fill: parent
                            onClicked: cardRow.toggle()
                        }
                        SpaceIcon {
                            id: cardIcon
                            anchors.left: parent.left
                            anchors.leftMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            state: page.state
                            server: card.record
                            size: 40
                        }
                        Text {
                            anchors.left: cardIcon.right
                            anchors.leftMargin: 12
                            anchors.right: cardTrailing.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: card.record.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.text
                            font.pixelSize: 16 * AppFrame.textScale
                            font.weight: Font.Bold
                        }
                        Row {
                            id: cardTrailing
                            anchors.right: parent.right
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            CountBadge {
                                objectName: "spaceCardUnread_" + card.record.id
                                anchors.verticalCenter: parent.verticalCenter
                                visible: card.unread > 0
                                count: card.unread
                                borderColor: Theme.raised
                            }
                            Loader {
                                anchors.verticalCenter: parent.verticalCenter
                                active: card.selected
                                visible: active
                                sourceComponent: SpaceMenuButton { state: page.state; server: card.record }
                            }
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "chevron-right"
                                size: 18
                                color: Theme.faint
                                rotation: card.selected ? 90 : 0
                                Behavior on rotation { NumberAnimation { duration: 160 } }
                            }
                        }
                    }
                    Item {
                        id: body
                        anchors.top: cardRow.bottom
                        width: parent.width
                        height: card.selected && channels.item ? channels.item.implicitHeight : 0
                        clip: true
                        Behavior on height { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
                        Loader {
                            id: channels
                            x: 8
                            width: parent.width - 16
                            active: card.selected
                            sourceComponent: SpaceChannels { state: page.state; server: card.record }
                        }
                    }
                }
            }
        }
    }
}
