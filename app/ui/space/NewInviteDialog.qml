// "New invite link": when it stops working and for how many people.
// "Create" answers (the draft holds the choice); it is disabled while the
// link would never stop working.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    objectName: "newInviteDialog"
    title: "New invite link"
    readonly property alias draft: inviteDraft
    width: Math.min(420, parent ? parent.width - 32 : 420)

    NewInviteDraft { id: inviteDraft }

    // A drop-down field with its label above.
    component Choice: Column {
        id: choice
        property string label
        property alias model: box.model
        property alias currentIndex: box.currentIndex
        property alias boxObjectName: box.objectName
        spacing: 6
        Text {
            text: choice.label
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 12 * AppFrame.textScale
            font.weight: Font.Bold
        }
        ComboBox {
            id: box
            width: choice.width
            Accessible.name: choice.label
            font.pixelSize: 14 * AppFrame.textScale
            contentItem: Text {
                leftPadding: 14
                text: box.displayText
                textFormat: Text.PlainText
                color: Theme.text
                font: box.font
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            indicator: Icon {
                x: box.width - width - 12
                y: (box.height - height) / 2
                name: "chevron-down"
                size: 16
                color: Theme.muted
            }
            background: Rectangle {
                implicitHeight: 44
                radius: 10
                color: Theme.input
                border.width: box.activeFocus ? 1.5 : 1
                border.color: box.activeFocus ? Theme.accent : Theme.border
            }
            delegate: ItemDelegate {
                id: option
                required property var modelData
                required property int index
                width: box.width
                highlighted: box.highlightedIndex === index
                Accessible.name: modelData
                contentItem: Text {
                    text: option.modelData
                    textFormat: Text.PlainText
                    color: Theme.text
                    font: box.font
                }
                background: Rectangle {
                    color: option.highlighted ? Theme.hover : "transparent"
                }
            }
            popup: Popup {
                y: box.height + 4
                width: box.width
                padding: 4
                implicitHeight: contentItem.implicitHeight + 8
                contentItem: ListView {
                    clip: true
                    implicitHeight: contentHeight
                    model: box.popup.visible ? box.delegateModel : null
                    currentIndex: box.highlightedIndex
                }
                background: Rectangle {
                    color: Theme.raised
                    radius: 10
                    border.color: Theme.border
                }
            }
        }
    }

    contentItem: Column {
        spacing: 16
        Choice {
            width: parent.width
            label: "Stops working after"
            boxObjectName: "newInviteExpiry"
            model: inviteDraft.expiryLabels
            currentIndex: inviteDraft.expiry
            onCurrentIndexChanged: inviteDraft.expiry = currentIndex
        }
        Choice {
            width: parent.width
            label: "Number of people"
            boxObjectName: "newInviteUses"
            model: inviteDraft.useLabels
            currentIndex: inviteDraft.uses
            onCurrentIndexChanged: inviteDraft.uses = currentIndex
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                objectName: "newInviteCancel"
                text: "Cancel"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "newInviteCreate"
                text: "Create"
                filled: true
                enabled: inviteDraft.creatable
                onClicked: dialog.finish(true)
            }
        }
    }
}
