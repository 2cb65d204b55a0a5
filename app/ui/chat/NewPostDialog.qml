// A new forum post: a title (up to 100 characters) and a message of
// several lines. "Post" answers true; the caller reads the two texts.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    objectName: "newPostDialog"
    title: "New post"
    readonly property alias titleText: titleField.text
    readonly property alias messageText: messageArea.text
    width: Math.min(460 + leftPadding + rightPadding, parent ? parent.width - 32 : 504)
    onOpened: titleField.field.forceActiveFocus()

    contentItem: Column {
        spacing: 16
        DialogField {
            id: titleField
            width: parent.width
            label: "Title"
            fieldObjectName: "newPostTitle"
            Component.onCompleted: field.maximumLength = 100
        }
        Column {
            width: parent.width
            spacing: 6
            Text {
                text: "Message"
                color: Theme.muted
                font.pixelSize: 12 * AppFrame.textScale
                font.weight: Font.Bold
            }
            ScrollView {
                id: messageScroll
                width: parent.width
                // Three to eight lines high.
                height: Math.min(Math.max(messageArea.implicitHeight, 3 * lineHeight + 22),
                                 8 * lineHeight + 22)
                readonly property real lineHeight: messageMetrics.height
                TextArea {
                    id: messageArea
                    objectName: "newPostMessage"
                    // Named by its label; Tab moves on instead of typing a tab.
                    Accessible.name: "Message"
                    Keys.onTabPressed: messageArea.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onBacktabPressed: messageArea.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                    wrapMode: TextEdit.Wrap
                    color: Theme.text
                    selectionColor: Theme.accent
                    selectedTextColor: "white"
                    font.pixelSize: 15 * AppFrame.textScale
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 11
                    bottomPadding: 11
                    background: Rectangle {
                        radius: 10
                        color: Theme.input
                        border.width: messageArea.activeFocus ? 1.5 : 1
                        border.color: messageArea.activeFocus ? Theme.accent : Theme.border
                    }
                }
                FontMetrics {
                    id: messageMetrics
                    font: messageArea.font
                }
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                objectName: "newPostCancel"
                text: "Cancel"
                onClicked: dialog.finish(false)
            }
            DialogButton {
                objectName: "newPostSend"
                text: "Post"
                filled: true
                onClicked: dialog.finish(true)
            }
        }
    }
}
