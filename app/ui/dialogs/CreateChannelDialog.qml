// A new channel, voice channel or divider: the kind's chips and its
// description, the name, and for text, announcement and forum channels who
// may see it and whether new members read older messages. "Create" answers
// true; the draft then says what is created.
import QtQuick
import App

DialogFrame {
    id: dialog
    objectName: "createChannelDialog"
    property alias draft: channelDraft
    property bool divider: false
    title: channelDraft.title
    width: Math.min(460 + leftPadding + rightPadding, parent ? parent.width - 32 : 504)
    onOpened: nameField.field.forceActiveFocus()

    ChannelDraft {
        id: channelDraft
        kind: dialog.divider ? "divider" : "text"
    }

    contentItem: Column {
        spacing: 14
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: channelDraft.kinds
                ChoiceChip {
                    required property var modelData
                    objectName: "createChannelKind_" + modelData.kind
                    text: modelData.label
                    iconName: modelData.icon
                    chosen: channelDraft.kind === modelData.kind
                    onClicked: channelDraft.kind = modelData.kind
                }
            }
        }
        Text {
            objectName: "createChannelDescription"
            width: parent.width
            text: channelDraft.description
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 13 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        DialogField {
            id: nameField
            width: parent.width
            label: channelDraft.nameLabel
            hint: channelDraft.nameHint
            icon: channelDraft.nameIcon
            fieldObjectName: "createChannelName"
            onTextChanged: channelDraft.name = text
        }
        LabeledSwitch {
            width: parent.width
            visible: channelDraft.showsSwitches
            text: "Everyone on the server"
            detail: "Off: private, you add people yourself"
            switchObjectName: "createChannelEveryone"
            checked: channelDraft.everyone
            onCheckedChanged: channelDraft.everyone = checked
        }
        LabeledSwitch {
            width: parent.width
            visible: channelDraft.showsSwitches
            text: "New members can read older messages"
            switchObjectName: "createChannelHistory"
            checked: channelDraft.history
            onCheckedChanged: channelDraft.history = checked
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                objectName: "createChannelCancel"
                text: "Cancel"
                onClicked: dialog.finish(false)
            }
            DialogButton {
                objectName: "createChannelCreate"
                text: "Create"
                filled: true
                onClicked: dialog.finish(true)
            }
        }
    }
}
