// The friend button of a profile card: "Add friend", a green "Accept",
// "Requested" (withdraws at once) or, for a friend, a disabled icon.
import QtQuick
import QtQuick.Controls.Basic
import App

Button {
    id: button
    property var state
    property var userId
    objectName: "friendButton"
    FriendButtonModel {
        id: model
        state: button.state ? button.state : null
        userId: button.userId
    }
    readonly property string kind: model.kind
    enabled: model.enabled
    text: model.label.length > 0 ? model.label : "Friends"
    Accessible.name: text
    hoverEnabled: true
    leftPadding: model.label.length > 0 ? 14 : 10
    rightPadding: model.label.length > 0 ? 16 : 10
    topPadding: 8
    bottomPadding: 8
    PlainToolTip {
        shown: button.hovered && model.kind === "friends"
        text: "Friends"
    }
    onClicked: {
        const call = model.press()
        if (call)
            call.failed.connect(function(error) {
                if (Ui.mounted(button))
                    Ui.toast(button, error)
            })
    }
    contentItem: Row {
        spacing: 6
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: model.icon
            size: 18
            color: model.kind === "accept" ? "white" : model.kind === "friends" ? "#23A55A" : Theme.text
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: model.label.length > 0
            text: model.label
            textFormat: Text.PlainText
            color: model.kind === "accept" ? "white" : Theme.text
            font.pixelSize: 14 * AppFrame.textScale
            font.weight: Font.DemiBold
        }
    }
    background: Rectangle {
        implicitHeight: 38
        radius: 10
        opacity: button.enabled || model.kind === "friends" ? 1 : 0.5
        color: model.kind === "accept" ? "#23A55A" : button.hovered ? Theme.hover : "transparent"
        border.width: model.kind === "accept" ? 0 : 1
        border.color: Theme.border
    }
}
