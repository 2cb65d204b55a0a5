// The keys screen: this device lacks the account's keys. With a backup the
// user types the recovery code; without one, checks again or starts over
// with new keys. Centred, scrolling, at most 440 pixels wide.
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: page
    objectName: "keysScreen"
    property var state
    property var signOut
    color: Theme.chat

    KeysScreenModel {
        id: keys
        state: page.state
        onStartedOver: function(notice) { if (Ui.mounted(page)) Ui.toast(page, notice) }
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: Math.min(440, page.width - 48)
            x: (parent.width - width) / 2
            y: Math.max(24, (page.height - implicitHeight) / 2)
            spacing: 14

            Icon {
                name: "key"
                size: 48
                color: Theme.accent
            }
            Text {
                objectName: "keysTitle"
                width: parent.width
                text: keys.title
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 24 * AppFrame.textScale
                font.weight: Font.ExtraBold
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "keysText"
                width: parent.width
                text: keys.text
                textFormat: Text.PlainText
                color: Theme.muted
                font.pixelSize: 14 * AppFrame.textScale
                lineHeight: 1.3
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 4 }
            TextField {
                id: codeField
                objectName: "recoveryCodeField"
                Accessible.name: "Recovery code"
                visible: keys.withBackup
                width: parent.width
                focus: visible
                Component.onCompleted: if (visible) forceActiveFocus()
                onVisibleChanged: if (visible) forceActiveFocus()
                inputMethodHints: Qt.ImhPreferUppercase | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
                font.family: "monospace"
                font.pixelSize: 15 * AppFrame.textScale
                font.letterSpacing: 1
                color: Theme.text
                selectionColor: Theme.accent
                selectedTextColor: "white"
                leftPadding: 14
                rightPadding: 14
                topPadding: 11
                bottomPadding: 11
                FieldHint { text: "XXXX-XXXX-XXXX-XXXX-XXXX-XXXX" }
                background: Rectangle {
                    implicitHeight: 46
                    radius: 10
                    color: Theme.input
                    border.width: codeField.activeFocus ? 1.5 : 1
                    border.color: codeField.activeFocus ? Theme.accent : Theme.border
                }
                onAccepted: keys.unlock(text)
                Component.onDestruction: clear()
            }
            Text {
                objectName: "keysError"
                width: parent.width
                visible: text.length > 0
                text: keys.error
                textFormat: Text.PlainText
                color: "#F2545B"
                font.pixelSize: 13 * AppFrame.textScale
                wrapMode: Text.Wrap
            }
            RootButton {
                objectName: "keysUnlockButton"
                visible: keys.withBackup
                width: parent.width
                text: "Unlock"
                enabled: !keys.busy
                busy: keys.busy
                onClicked: keys.unlock(codeField.text)
            }
            Text {
                visible: keys.withBackup
                text: "Lost the code?"
                textFormat: Text.PlainText
                color: Theme.faint
                font.pixelSize: 13 * AppFrame.textScale
            }
            RootButton {
                objectName: "keysCheckAgainButton"
                visible: !keys.withBackup
                width: parent.width
                text: "Check again"
                enabled: !keys.busy
                busy: keys.busy
                onClicked: keys.checkAgain()
            }
            RootButton {
                objectName: "keysStartOverButton"
                kind: "text"
                textColor: Theme.text
                text: "Start over on this device"
                enabled: !keys.busy
                onClicked: Dialogs.confirm(page, {
                    title: "Start over on this device?",
                    text: "You'll get new keys here. Older messages can't be opened on this device, and any other device you're signed in on will need to sign in again. Your servers, friends and new messages all work.",
                    action: "Start over"
                }, function(yes) {
                    if (yes === true && Ui.mounted(page))
                        keys.startOver()
                })
            }
            RootButton {
                objectName: "keysSignOutButton"
                kind: "text"
                text: "Sign out"
                enabled: !keys.busy
                onClicked: if (page.signOut) page.signOut()
            }
        }
    }
}
