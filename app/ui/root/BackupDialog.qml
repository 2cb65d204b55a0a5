// The "Backup & devices" dialog: whether a key backup exists, and turning
// it on, making a new recovery code or turning it off.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    objectName: "backupDialog"
    property var state
    property bool shown: true
    title: "Backup & devices"
    width: Math.min(460, parent ? parent.width - 32 : 460)
    onClosed: shown = false
    Component.onCompleted: backup.checkIfUnknown()

    BackupModel {
        id: backup
        state: dialog.state
    }

    function create() {
        const call = backup.createFrom()
        const ctx = dialog.parent
        call.succeeded.connect(function(code) {
            if (!dialog.shown)
                return
            dialog.close()
            Screens.showRecoveryCode(ctx, code)
        })
        call.failed.connect(function(error) { if (dialog.shown) Ui.toast(dialog, error) })
    }

    header: Row {
        padding: 22
        bottomPadding: 10
        spacing: 10
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "key"
            size: 22
            color: Theme.text
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Backup & devices"
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 20 * AppFrame.textScale
            font.weight: Font.Bold
        }
    }

    contentItem: Column {
        spacing: 14
        BusyIndicator {
            objectName: "backupChecking"
            visible: backup.form === "checking"
            running: visible
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Row {
            visible: backup.form !== "checking"
            spacing: 8
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: backup.form === "on" ? "check" : "shield"
                size: 20
                color: backup.form === "on" ? "#23A55A" : "#F0B232"
            }
            Text {
                objectName: "backupStatus"
                anchors.verticalCenter: parent.verticalCenter
                text: backup.form === "on" ? "Backup is on" : "Backup is off"
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 15 * AppFrame.textScale
                font.weight: Font.Bold
            }
        }
        Text {
            visible: backup.form !== "checking"
            width: parent.width
            text: backup.form === "on"
                  ? "To use Veyra on another phone or computer, sign in there and type your recovery code. All your chats and messages come with you."
                  : "Turn on backup to sign in on more than one device (like your phone and your PC) and to get your messages back if you lose this device."
            textFormat: Text.PlainText
            color: Theme.muted
            wrapMode: Text.Wrap
            font.pixelSize: 14 * AppFrame.textScale
        }
        Text {
            visible: backup.form !== "checking"
            width: parent.width
            text: "Your keys are locked with a recovery code that only you have. Orvek Industries never sees it, so nobody, not even us, can open your backup. Keep the code somewhere safe: if you lose it, it can't be reset."
            textFormat: Text.PlainText
            color: Theme.faint
            wrapMode: Text.Wrap
            font.pixelSize: Math.round(12.5 * AppFrame.textScale)
        }
        Flow {
            width: parent.width
            layoutDirection: Qt.RightToLeft
            spacing: 8
            DialogButton {
                objectName: "backupTurnOn"
                visible: backup.form === "off"
                enabled: !backup.busy
                text: "Turn on backup"
                filled: true
                onClicked: dialog.create()
            }
            DialogButton {
                objectName: "backupNewCode"
                visible: backup.form === "on"
                enabled: !backup.busy
                text: "New recovery code"
                onClicked: dialog.create()
            }
            DialogButton {
                id: turnOff
                objectName: "backupTurnOff"
                visible: backup.form === "on"
                enabled: !backup.busy
                text: "Turn off"
                contentItem: Text {
                    text: turnOff.text
                    textFormat: Text.PlainText
                    color: "#F2545B"
                    font.pixelSize: 14 * AppFrame.textScale
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitWidth: 84
                    implicitHeight: 38
                    radius: 10
                    color: turnOff.hovered ? Theme.hover : "transparent"
                }
                onClicked: Dialogs.confirm(dialog.contentItem, {
                    title: "Turn off backup?",
                    text: "Your recovery code stops working. Without a backup you can't sign in on another device or get your messages back if you lose this one.",
                    action: "Turn off",
                    destructive: true
                }, function(yes) {
                    if (yes !== true || !dialog.shown)
                        return
                    const call = backup.turnOffFrom()
                    call.failed.connect(function(error) { if (dialog.shown) Ui.toast(dialog, error) })
                })
            }
            DialogButton {
                id: closeButton
                objectName: "backupClose"
                text: "Close"
                background: Rectangle {
                    implicitWidth: 84
                    implicitHeight: 38
                    radius: 10
                    color: closeButton.hovered ? Theme.hover : "transparent"
                }
                onClicked: dialog.close()
            }
        }
    }
}
