// The "App lock" dialog: turns the lock on and off, changes the PIN and
// chooses how long the app may stay in the background before it locks.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    objectName: "appLockDialog"
    property var state
    // Cleared as the dialog closes: a PIN prompt still running then stops.
    property bool shown: true
    title: "App lock"
    width: Math.min(440, parent ? parent.width - 32 : 440)
    onClosed: shown = false

    AppLockSettingsModel {
        id: lock
        state: dialog.state
    }

    property Component _pinComponent: Component { PinDialog {} }

    function askPin(title, help, done) {
        const prompt = Ui.openDialog(dialog.contentItem, _pinComponent, { title: title, help: help })
        if (!prompt) {
            done(undefined)
            return
        }
        prompt.closed.connect(function() { done(prompt.answered ? prompt.answer : undefined) })
    }

    // Asks for a new PIN twice; `done` gets it when both agree.
    function askNewPin(done) {
        askPin("Choose a PIN", "At least 4 digits.", function(first) {
            if (first === undefined || !dialog.shown)
                return
            const problem = lock.firstPinProblem(first)
            if (problem.length > 0) {
                Ui.toast(dialog, problem)
                return
            }
            askPin("Type it again", "", function(again) {
                if (again === undefined || !dialog.shown)
                    return
                const mismatch = lock.repeatPinProblem(first, again)
                if (mismatch.length > 0) {
                    Ui.toast(dialog, mismatch)
                    return
                }
                done(first)
            })
        })
    }

    function report(call, success) {
        call.succeeded.connect(function(value) { if (success) success(value) })
        call.failed.connect(function(error) { Ui.toast(dialog, error) })
    }

    header: Row {
        padding: 22
        bottomPadding: 10
        spacing: 10
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "lock"
            size: 22
            color: Theme.text
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "App lock"
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 20 * AppFrame.textScale
            font.weight: Font.Bold
        }
    }

    contentItem: Column {
        spacing: 16
        Text {
            width: parent.width
            text: "Ask for a PIN (or your fingerprint, face or Windows Hello) when Veyra opens. Notifications still show who messaged you."
            textFormat: Text.PlainText
            color: Theme.muted
            wrapMode: Text.Wrap
            font.pixelSize: 14 * AppFrame.textScale
        }
        Column {
            width: parent.width
            spacing: 10
            visible: lock.lockOn
            Text {
                text: "Lock after"
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 14 * AppFrame.textScale
                font.weight: Font.DemiBold
            }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: [
                        { label: "Right away", seconds: 0 },
                        { label: "1 minute", seconds: 60 },
                        { label: "5 minutes", seconds: 300 },
                        { label: "30 minutes", seconds: 1800 }
                    ]
                    delegate: ChoiceChip {
                        required property var modelData
                        objectName: "lockAfter_" + modelData.seconds
                        text: modelData.label
                        iconName: "timer"
                        chosen: lock.after === modelData.seconds
                        onClicked: lock.setAfter(modelData.seconds)
                    }
                }
            }
        }
        Flow {
            width: parent.width
            layoutDirection: Qt.RightToLeft
            spacing: 8
            DialogButton {
                objectName: "appLockTurnOn"
                visible: !lock.lockOn
                enabled: !lock.busy
                text: "Turn on"
                filled: true
                onClicked: dialog.askNewPin(function(pin) { dialog.report(lock.turnOnFrom(pin)) })
            }
            DialogButton {
                objectName: "appLockTurnOff"
                visible: lock.lockOn
                enabled: !lock.busy
                text: "Turn off"
                onClicked: dialog.askPin("Type your PIN", "To turn off the app lock.", function(pin) {
                    if (pin === undefined || !dialog.shown)
                        return
                    dialog.report(lock.turnOffFrom(pin), function(right) {
                        if (right !== true)
                            Ui.toast(dialog, "Wrong PIN")
                    })
                })
            }
            DialogButton {
                objectName: "appLockChangePin"
                visible: lock.lockOn
                enabled: !lock.busy
                text: "Change PIN"
                background: Rectangle {
                    implicitWidth: 84
                    implicitHeight: 38
                    radius: 10
                    color: parent.hovered ? Theme.hover : "transparent"
                }
                onClicked: dialog.askNewPin(function(pin) {
                    dialog.report(lock.changePinFrom(pin), function() { Ui.toast(dialog, "PIN changed") })
                })
            }
            DialogButton {
                objectName: "appLockClose"
                text: "Close"
                background: Rectangle {
                    implicitWidth: 84
                    implicitHeight: 38
                    radius: 10
                    color: parent.hovered ? Theme.hover : "transparent"
                }
                onClicked: dialog.close()
            }
        }
    }
}
