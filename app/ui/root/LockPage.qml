// The lock page: the logo, "Veyra is locked", the PIN field with its error,
// "Unlock" and "Forgot PIN?". Centred, scrolling, at most 340 pixels wide.
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: page
    objectName: "lockPage"
    // The gate's model.
    property var gate
    // Runs the root's sign-out.
    property var signOut
    color: Theme.chat

    Connections {
        target: page.gate
        function onFieldCleared() { pinField.clear() }
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: Math.min(340, page.width - 48)
            x: (parent.width - width) / 2
            y: Math.max(24, (page.height - implicitHeight) / 2)
            spacing: 14

            AppMark {
                size: 64
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Text {
                objectName: "lockTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Veyra is locked"
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 20 * AppFrame.textScale
                font.weight: Font.ExtraBold
            }
            PinField {
                id: pinField
                objectName: "lockPinField"
                width: parent.width
                focus: true
                Component.onCompleted: forceActiveFocus()
                onAccepted: page.gate.submit(text)
            }
            Text {
                objectName: "lockError"
                width: parent.width
                visible: text.length > 0
                horizontalAlignment: Text.AlignHCenter
                text: page.gate ? page.gate.error : ""
                textFormat: Text.PlainText
                color: "#F2545B"
                wrapMode: Text.Wrap
                font.pixelSize: 13 * AppFrame.textScale
            }
            RootButton {
                objectName: "unlockButton"
                width: parent.width
                text: "Unlock"
                busy: page.gate ? page.gate.busy : false
                enabled: !busy
                onClicked: page.gate.submit(pinField.text)
            }
            RootButton {
                objectName: "forgotPinButton"
                anchors.horizontalCenter: parent.horizontalCenter
                kind: "text"
                text: "Forgot PIN?"
                onClicked: {
                    Dialogs.confirm(page, {
                        title: "Forgot your PIN?",
                        text: "Sign out and sign back in. With backup on, type your recovery code to get your messages back.",
                        action: "Sign out"
                    }, function(yes) {
                        if (yes !== true || !page.gate)
                            return
                        const call = page.gate.forgetPinFrom()
                        const out = page.signOut
                        call.done.connect(function() { if (out) out() })
                    })
                }
            }
        }
    }
}
