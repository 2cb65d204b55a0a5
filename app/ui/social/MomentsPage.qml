// The Moments page: its header with "New", a line on what moments are, my
// own card and the others' cards; pulling it down reloads the moments.
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: page
    property var state
    objectName: "momentsPage"
    color: Theme.chat

    MomentsModel {
        id: moments
        state: page.state
    }

    ListView {
        id: cards
        objectName: "momentCards"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        clip: true
        spacing: 10
        model: moments.cards
        onDragEnded: {
            if (contentY < originY - 64 && page.state)
                page.state.refreshMoments()
        }
        header: Column {
            width: cards.width
            topPadding: 18
            bottomPadding: 14
            spacing: 6
            Item {
                width: parent.width
                height: Math.max(title.implicitHeight, newButton.implicitHeight)
                Text {
                    id: title
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Moments"
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.pixelSize: 24 * AppFrame.textScale
                    font.weight: Font.ExtraBold
                }
                Button {
                    id: newButton
                    objectName: "newMomentButton"
                    Accessible.name: "New"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: 14
                    rightPadding: 16
                    topPadding: 8
                    bottomPadding: 8
                    onClicked: Social.postMomentDialog(page, page.state)
                    contentItem: Row {
                        spacing: 6
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "plus"
                            size: 18
                            color: "white"
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "New"
                            textFormat: Text.PlainText
                            color: "white"
                            font.pixelSize: 14 * AppFrame.textScale
                            font.weight: Font.DemiBold
                        }
                    }
                    background: Rectangle {
                        radius: 12
                        color: newButton.hovered ? Qt.lighter(Theme.accent, 1.1) : Theme.accent
                    }
                }
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "Little updates for your friends. They disappear after 24 hours."
                textFormat: Text.PlainText
                color: Theme.muted
                font.pixelSize: 14 * AppFrame.textScale
            }
        }
        delegate: MomentCard {
            required property var row
            objectName: "momentCard_" + row.key
            width: ListView.view.width
            state: page.state
            userId: row.user
            title: row.title
            line: row.line
            unseen: row.unseen
            onTapped: Social.openMoments(page, page.state, row.entry)
        }
        footer: Item {
            width: cards.width
            height: moments.empty ? empty.implicitHeight + 80 : 0
            visible: moments.empty
            Column {
                id: empty
                objectName: "momentsEmpty"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 48
                width: parent.width
                spacing: 12
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "sparkle"
                    size: 56
                    color: Theme.faint
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "No moments yet.\nShare what you're up to!"
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: 14 * AppFrame.textScale
                }
            }
        }
    }
}
