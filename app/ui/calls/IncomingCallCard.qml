// The card of the call that rings on this device: the caller's avatar in a
// pulsing ring, who calls and how, and the decline (or ignore) and answer
// buttons. While it is shown it counts as a view of the ringing call, so
// the ring plays.
import QtQuick
import QtQuick.Layouts
import App

Rectangle {
    id: card
    objectName: "incomingCallCard"
    property var state
    property var model
    readonly property var info: model ? model.card : ({})
    height: 84
    radius: 24
    color: Theme.raised
    border.width: 1
    border.color: Theme.border

    Component.onCompleted: if (state) state.calls.registerIncomingView(card)
    Component.onDestruction: if (state) state.calls.unregisterIncomingView(card)

    // Raised above the content.
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.topMargin: 3
        anchors.bottomMargin: -3
        radius: parent.radius
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.4 : 0.16)
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 14
        spacing: 10
        CallPulse {
            Layout.alignment: Qt.AlignVCenter
            running: card.visible
            UserAvatar {
                state: card.state
                userId: card.model ? card.model.cardFrom : null
                size: 52
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            Text {
                objectName: "incomingTitle"
                Layout.fillWidth: true
                text: card.info.title || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.text
                font.pixelSize: 16 * AppFrame.textScale
                font.weight: Font.Bold
            }
            Text {
                objectName: "incomingSubtitle"
                Layout.fillWidth: true
                text: card.info.subtitle || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.muted
                font.pixelSize: 13 * AppFrame.textScale
            }
        }
        CallRoundButton {
            objectName: "incomingDecline"
            Layout.alignment: Qt.AlignVCenter
            face: "#F2545B"
            iconName: "call-end"
            tip: card.info.declineTip || ""
            onClicked: card.model.decline()
        }
        CallRoundButton {
            objectName: "incomingAnswer"
            Layout.alignment: Qt.AlignVCenter
            face: "#23A55A"
            iconName: card.info.answerIcon || "phone"
            tip: card.info.answerTip || ""
            onClicked: {
                const call = card.model.answer(card.info.video === true)
                call.failed.connect(function(error) {
                    if (Ui.mounted(card))
                        Ui.toast(card, error)
                })
            }
        }
    }
}
