// "New moment": a text of up to 500 characters and at most one photo,
// shared with friends for a day. "Share" needs a text or a photo.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    property var state
    property Item ctx
    objectName: "postMomentDialog"
    title: "New moment"
    width: Math.min(420 + leftPadding + rightPadding, parent ? parent.width - 32 : 468)
    onOpened: input.forceActiveFocus()

    PostMomentModel {
        id: post
        state: dialog.state
    }

    function pickPhoto() {
        post.picking = true
        Screens.pickAndUpload(dialog.contentItem, dialog.state, true, function(attachment) {
            post.picking = false
            if (attachment !== undefined && attachment !== null)
                post.picture = attachment
        })
    }
    function share() {
        const call = post.share()
        if (!call)
            return
        call.succeeded.connect(function() { dialog.close() })
        call.failed.connect(function(error) { Ui.toast(dialog.ctx, error) })
    }

    contentItem: Column {
        spacing: 14
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Your friends can see it for 24 hours. It's end-to-end encrypted."
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 13.5 * AppFrame.textScale
        }
        TextArea {
            id: input
            objectName: "momentTextField"
            width: parent.width
            Accessible.name: "What's happening?"
            placeholderText: "What's happening?"
            placeholderTextColor: Theme.faint
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            color: Theme.text
            selectionColor: Theme.accent
            selectedTextColor: "white"
            font.pixelSize: 15 * AppFrame.textScale
            readonly property real lineHeight: font.pixelSize * 1.4
            height: Math.max(2 * lineHeight, Math.min(5 * lineHeight, contentHeight)) + topPadding + bottomPadding
            onTextChanged: {
                if (length > post.maxLength)
                    remove(post.maxLength, length)
                post.text = text
            }
            background: Rectangle {
                radius: 12
                color: Theme.input
                border.color: input.activeFocus ? Theme.accent : "transparent"
            }
        }
        Rectangle {
            visible: post.picture !== undefined && post.picture !== null
            width: parent.width
            height: visible ? 160 : 0
            radius: 14
            clip: true
            color: Theme.raised
            AttachmentView {
                anchors.fill: parent
                state: dialog.state
                attachment: post.picture
            }
        }
        DialogButton {
            id: photo
            objectName: "momentPhotoButton"
            text: post.picture !== undefined && post.picture !== null ? "Change photo" : "Add a photo"
            enabled: !post.busy
            leftPadding: 40
            onClicked: dialog.pickPhoto()
            Icon {
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                name: "picture"
                size: 18
                color: Theme.text
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                objectName: "momentCancel"
                text: "Cancel"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "momentShare"
                text: "Share"
                filled: true
                enabled: post.canShare
                onClicked: dialog.share()
            }
        }
    }
}
