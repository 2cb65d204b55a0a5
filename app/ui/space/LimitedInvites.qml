// "Limited links": invite links that stop working after a while or after
// a number of people joined; made, copied and deleted here.
import QtQuick
import QtQuick.Controls.Basic
import App

Column {
    id: section
    property var invites
    objectName: "limitedInvites"
    spacing: 10

    Item {
        width: parent.width
        height: newLink.implicitHeight
        TabHeading {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: "Limited links"
            font.pixelSize: 16 * AppFrame.textScale
        }
        SettingsButton {
            id: newLink
            objectName: "newInviteLink"
            anchors.right: parent.right
            text: "New link"
            iconName: "link-add"
            onClicked: {
                const dialog = Ui.openDialog(section, newDialog, {})
                if (!dialog)
                    return
                dialog.closed.connect(function() {
                    if (dialog.answered && Ui.mounted(section))
                        section.invites.create(dialog.draft.seconds, dialog.draft.maxUses)
                })
            }
        }
    }
    Text {
        width: parent.width
        text: "Links that stop working after a while or after a number of people join."
        textFormat: Text.PlainText
        color: Theme.muted
        font.pixelSize: 13 * AppFrame.textScale
        wrapMode: Text.Wrap
    }
    ProgressBar {
        visible: !section.invites.limitedLoaded
        width: parent.width
        indeterminate: true
    }
    Text {
        objectName: "limitedNone"
        visible: section.invites.limitedLoaded && section.invites.limited.count === 0
        text: "None yet."
        textFormat: Text.PlainText
        color: Theme.faint
        font.pixelSize: 13 * AppFrame.textScale
    }
    Repeater {
        model: section.invites.limited
        Rectangle {
            id: card
            required property var row
            objectName: "limitedInvite_" + row.code
            width: section.width
            height: 60
            radius: 12
            color: Theme.raised
            border.color: Theme.border
            Accessible.role: Accessible.ListItem
            Accessible.name: row.code + ", " + row.limits
            Column {
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.right: actions.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Text {
                    width: parent.width
                    text: card.row.code
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.family: "monospace"
                    font.pixelSize: 15 * AppFrame.textScale
                    font.weight: Font.Bold
                    font.letterSpacing: 1.5
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "limitedInviteLimits_" + card.row.code
                    width: parent.width
                    text: card.row.limits
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: 12 * AppFrame.textScale
                    elide: Text.ElideRight
                }
            }
            Row {
                id: actions
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                HomeIconButton {
                    objectName: "limitedInviteCopy_" + card.row.code
                    icon: "copy"
                    iconSize: 18
                    tooltip: "Copy link"
                    onClicked: section.invites.copyInvite(card.row.code)
                }
                HomeIconButton {
                    objectName: "limitedInviteDelete_" + card.row.code
                    visible: card.row.deletable === true
                    icon: "trash"
                    iconSize: 18
                    iconColor: "#F2545B"
                    tooltip: "Delete link"
                    onClicked: section.invites.remove(card.row.code)
                }
            }
        }
    }

    Component {
        id: newDialog
        NewInviteDialog {}
    }
}
