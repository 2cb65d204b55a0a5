// Who may message me and who may send me friend requests, saved on
// "Save"; and the link-previews switch, stored the moment it is flipped.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    objectName: "privacyDialog"
    property var state
    title: "Privacy"
    width: Math.min(440, parent ? parent.width - 32 : 440)
    height: Math.min(implicitHeight, parent ? parent.height - 32 : implicitHeight)

    PrivacyModel {
        id: model
        state: dialog.state ? dialog.state : null
    }

    function save() {
        const call = model.save()
        if (!call)
            return
        call.succeeded.connect(function() {
            if (!Ui.mounted(body))
                return
            Ui.toast(dialog, "Privacy settings saved")
            dialog.close()
        })
        call.failed.connect(function(error) {
            if (Ui.mounted(body))
                Ui.toast(dialog, error)
        })
    }

    header: Row {
        padding: 22
        bottomPadding: 10
        spacing: 10
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "shield"
            size: 22
            color: Theme.accent
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: dialog.title
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 20 * AppFrame.textScale
            font.weight: Font.Bold
        }
    }

    component ChoiceGroup: Column {
        id: group
        property string heading
        property string note
        property var choices: []
        property string value
        property string prefix
        signal picked(string value)
        spacing: 6
        Text {
            text: group.heading
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 15 * AppFrame.textScale
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            text: group.note
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 12 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        Repeater {
            model: group.choices
            delegate: RadioDelegate {
                id: option
                required property var modelData
                objectName: group.prefix + modelData.value
                width: group.width
                checked: group.value === modelData.value
                text: modelData.label
                Accessible.name: modelData.label
                Accessible.description: modelData.explanation
                hoverEnabled: true
                onClicked: group.picked(modelData.value)
                leftPadding: 10
                contentItem: Column {
                    leftPadding: 28
                    spacing: 1
                    Text {
                        text: option.modelData.label
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 14 * AppFrame.textScale
                        font.weight: option.checked ? Font.DemiBold : Font.Normal
                    }
                    Text {
                        text: option.modelData.explanation
                        textFormat: Text.PlainText
                        color: Theme.muted
                        font.pixelSize: 12 * AppFrame.textScale
                    }
                }
                indicator: Rectangle {
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    radius: 9
                    color: "transparent"
                    border.width: 2
                    border.color: option.checked ? Theme.accent : Theme.faint
                    Rectangle {
                        anchors.centerIn: parent
                        width: 8
                        height: 8
                        radius: 4
                        visible: option.checked
                        color: Theme.accent
                    }
                }
                background: Rectangle {
                    radius: 8
                    color: option.checked ? Theme.selected : option.hovered ? Theme.hover : "transparent"
                }
            }
        }
    }

    contentItem: Flickable {
        id: body
        implicitHeight: content.implicitHeight
        contentHeight: content.implicitHeight
        clip: true
        Column {
            id: content
            width: body.width
            spacing: 18
            Text {
                objectName: "privacyTooOld"
                width: parent.width
                visible: model.tooOld
                text: "This server needs updating before privacy settings work."
                textFormat: Text.PlainText
                color: "#F2545B"
                font.pixelSize: 13 * AppFrame.textScale
                wrapMode: Text.Wrap
            }
            ChoiceGroup {
                width: parent.width
                heading: "Who can message me"
                note: "People can always reply to a message you sent them."
                choices: model.dmChoices
                value: model.dms
                prefix: "privacyDms_"
                onPicked: function(value) { model.dms = value }
            }
            ChoiceGroup {
                width: parent.width
                heading: "Who can send me friend requests"
                note: "Friends can see when you're online."
                choices: model.requestChoices
                value: model.requests
                prefix: "privacyRequests_"
                onPicked: function(value) { model.requests = value }
            }
            LabeledSwitch {
                width: parent.width
                text: "Link previews"
                detail: "Add a preview card to links you send. Our server fetches the page, so the site never sees your or your friends' IP."
                switchObjectName: "linkPreviewsSwitch"
                checked: model.linkPreviews
                onCheckedChanged: if (checked !== model.linkPreviews) model.linkPreviews = checked
            }
        }
    }
    // The buttons stay in view while the choices scroll.
    footer: Item {
        implicitHeight: buttons.implicitHeight + 22
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 22
            anchors.top: parent.top
            spacing: 8
            DialogButton {
                objectName: "privacyCancel"
                text: "Cancel"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "privacySave"
                text: "Save"
                filled: true
                enabled: !model.saving
                onClicked: dialog.save()
            }
        }
    }
}
