// A new event: what, the date and time (each with its picker) and where.
// "Post event" closes with the event's message text.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    objectName: "eventDialog"
    property alias draft: eventDraft
    title: "New event"
    width: Math.min(420 + leftPadding + rightPadding, parent ? parent.width - 32 : 464)
    onOpened: titleField.field.forceActiveFocus()

    // Opened at the current moment: tomorrow at this hour.
    EventDraft {
        id: eventDraft
    }
    Component {
        id: datePicker
        DatePicker {}
    }
    Component {
        id: timePicker
        TimePicker {}
    }

    contentItem: Column {
        spacing: 12

        DialogField {
            id: titleField
            width: parent.width
            label: "What"
            fieldObjectName: "eventTitle"
            text: eventDraft.title
            Component.onCompleted: field.maximumLength = 100
            onTextChanged: eventDraft.title = text
        }
        Text {
            objectName: "eventTitleCounter"
            anchors.right: parent.right
            text: titleField.text.length + "/100"
            textFormat: Text.PlainText
            color: Theme.faint
            font.pixelSize: 11 * AppFrame.textScale
        }
        PickerRow {
            id: dateRow
            objectName: "eventDate"
            width: parent.width
            icon: "calendar"
            text: eventDraft.dateText
            onClicked: Ui.openDialog(dateRow, datePicker, { draft: eventDraft })
        }
        PickerRow {
            id: timeRow
            objectName: "eventTime"
            width: parent.width
            icon: "clock"
            text: eventDraft.timeText
            onClicked: Ui.openDialog(timeRow, timePicker, { draft: eventDraft })
        }
        DialogField {
            width: parent.width
            label: "Where (optional)"
            fieldObjectName: "eventPlace"
            text: eventDraft.place
            Component.onCompleted: field.maximumLength = 120
            onTextChanged: eventDraft.place = text
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                objectName: "eventCancel"
                text: "Cancel"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "eventPost"
                text: "Post event"
                filled: true
                enabled: eventDraft.canPost
                onClicked: dialog.finish(eventDraft.message())
            }
        }
    }
}
