// The layer over the signed-in home screen: the call screen over everything
// during a call (or the call pill at the top once the user went back to the
// chats), the incoming-call card on top of either, and for 4 seconds after a
// call ended with a reason, why it ended.
import QtQuick
import App

Item {
    id: overlay
    objectName: "callOverlay"
    property var state
    default property alias content: holder.data

    CallOverlayModel {
        id: overlayModel
        objectName: "callOverlayModel"
        state: overlay.state ? overlay.state : null
    }

    Item { id: holder; anchors.fill: parent }

    // Made with the first call screen, never at start-up.
    Loader {
        id: screen
        anchors.fill: parent
        active: overlayModel.showScreen
        sourceComponent: CallScreen {
            state: overlay.state
            backToChats: function() { overlayModel.expanded = false }
        }
    }

    Loader {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 10
        active: overlayModel.showPill
        sourceComponent: CallPill {
            state: overlay.state
            tapped: function() { overlayModel.expanded = true }
        }
    }

    Loader {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        y: 16
        active: overlayModel.hasIncoming
        sourceComponent: Item {
            implicitHeight: card.height
            IncomingCallCard {
                id: card
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(380, parent.width)
                state: overlay.state
                model: overlayModel
            }
        }
    }

    // Why the last call ended.
    Rectangle {
        id: capsule
        objectName: "callEndCapsule"
        visible: overlayModel.showEnd
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 90
        width: endRow.implicitWidth + 32
        height: 44
        radius: height / 2
        color: Theme.raised
        border.width: 1
        border.color: Theme.border
        Accessible.role: Accessible.StaticText
        Accessible.name: endText.text
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -2
            radius: parent.radius
            color: Qt.rgba(0, 0, 0, Theme.dark ? 0.35 : 0.12)
        }
        Row {
            id: endRow
            anchors.centerIn: parent
            spacing: 8
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "call-end"
                size: 18
                color: "#F2545B"
            }
            Text {
                id: endText
                objectName: "callEndText"
                anchors.verticalCenter: parent.verticalCenter
                text: overlayModel.endMessage
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 14 * AppFrame.textScale
                font.weight: Font.DemiBold
            }
        }
    }
}
