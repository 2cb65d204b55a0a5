// "Join a space": the invite code (or a join link) to join with. A refusal
// shows under the field and the dialog stays, with what was typed; a join
// closes it.
import QtQuick
import App

DialogFrame {
    id: dialog
    property var state
    objectName: "joinSpaceDialog"
    title: "Join a space"
    width: Math.min(420, parent ? parent.width - 32 : 420)
    onOpened: field.field.forceActiveFocus()

    JoinInviteModel {
        id: join
        state: dialog.state
        text: field.text
        onJoined: dialog.finish(true)
    }

    contentItem: Column {
        spacing: 8
        DialogField {
            id: field
            width: parent.width
            label: "Invite code"
            hint: "e.g. k7mp2qzd"
            fieldObjectName: "joinSpaceField"
            field.enabled: !join.busy
            onAccepted: join.join()
        }
        Text {
            objectName: "joinSpaceError"
            visible: join.error.length > 0
            width: parent.width
            text: join.error
            textFormat: Text.PlainText
            color: "#F2545B"
            font.pixelSize: 13 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 12 }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                objectName: "joinSpaceCancel"
                text: "Cancel"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "joinSpaceJoin"
                text: join.busy ? "Joining…" : "Join"
                filled: true
                enabled: join.ready
                onClicked: join.join()
            }
        }
    }
}
