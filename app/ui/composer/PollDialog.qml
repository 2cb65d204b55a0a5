// A new poll: the question, 2 to 10 options, whether more than one answer
// is allowed. "Post poll" closes with the poll's message text.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    objectName: "pollDialog"
    property alias draft: pollDraft
    title: "New poll"
    width: Math.min(420 + leftPadding + rightPadding, parent ? parent.width - 32 : 464)
    onOpened: questionField.field.forceActiveFocus()

    PollDraft {
        id: pollDraft
    }

    contentItem: Flickable {
        id: scroller
        implicitWidth: 420
        // Scrolls when the window is shorter than the poll.
        implicitHeight: Math.min(body.implicitHeight,
                                 dialog.parent ? dialog.parent.height - 140 : body.implicitHeight)
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: scroller.contentHeight > scroller.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

        Column {
            id: body
            width: scroller.width
            spacing: 12

            DialogField {
                id: questionField
                width: parent.width
                label: "Question"
                fieldObjectName: "pollQuestion"
                text: pollDraft.question
                Component.onCompleted: field.maximumLength = 200
                onTextChanged: pollDraft.question = text
            }
            Text {
                objectName: "pollQuestionCounter"
                anchors.right: parent.right
                text: questionField.text.length + "/200"
                textFormat: Text.PlainText
                color: Theme.faint
                font.pixelSize: 11 * AppFrame.textScale
            }
            Repeater {
                id: optionRows
                model: pollDraft.options.length
                Item {
                    id: optionRow
                    required property int index
                    width: body.width
                    height: optionField.implicitHeight
                    DialogField {
                        id: optionField
                        anchors.left: parent.left
                        anchors.right: removeButton.visible ? removeButton.left : parent.right
                        anchors.rightMargin: removeButton.visible ? 4 : 0
                        label: pollDraft.optionLabel(optionRow.index)
                        fieldObjectName: "pollOption_" + optionRow.index
                        text: pollDraft.options[optionRow.index] !== undefined ? pollDraft.options[optionRow.index] : ""
                        Component.onCompleted: field.maximumLength = 80
                        onTextChanged: pollDraft.setOption(optionRow.index, text)
                    }
                    ComposerButton {
                        id: removeButton
                        objectName: "pollOptionRemove_" + optionRow.index
                        visible: pollDraft.canRemove
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 6
                        icon: "close"
                        iconSize: 18
                        tooltip: "Remove"
                        onClicked: pollDraft.removeOption(optionRow.index)
                    }
                }
            }
            Rectangle {
                objectName: "pollAddOption"
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: "Add option"
                Accessible.onPressAction: pollDraft.addOption()
                Keys.onReturnPressed: pollDraft.addOption()
                Keys.onEnterPressed: pollDraft.addOption()
                Keys.onSpacePressed: pollDraft.addOption()
                FocusRing {}
                visible: pollDraft.canAdd
                width: addRow.implicitWidth + 24
                height: 36
                radius: 10
                color: addArea.containsMouse ? Theme.hover : "transparent"
                Row {
                    id: addRow
                    anchors.centerIn: parent
                    spacing: 6
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "plus"
                        size: 18
                        color: Theme.accent
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Add option"
                        textFormat: Text.PlainText
                        color: Theme.accent
                        font.pixelSize: 14 * AppFrame.textScale
                        font.weight: Font.DemiBold
                    }
                }
                MouseArea {
                    id: addArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: pollDraft.addOption()
                }
            }
            LabeledSwitch {
                width: parent.width
                text: "Allow more than one answer"
                switchObjectName: "pollMultiple"
                checked: pollDraft.multiple
                onCheckedChanged: pollDraft.multiple = checked
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                DialogButton {
                    objectName: "pollCancel"
                    text: "Cancel"
                    onClicked: dialog.close()
                }
                DialogButton {
                    objectName: "pollPost"
                    text: "Post poll"
                    filled: true
                    enabled: pollDraft.canPost
                    onClicked: dialog.finish(pollDraft.message())
                }
            }
        }
    }
}
