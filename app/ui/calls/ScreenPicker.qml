// "Share your screen": the screens and windows to pick from, each with its
// thumbnail. Picking one closes the dialog with its id; "Cancel" or any
// other way out closes it without one.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    objectName: "screenPicker"
    property var state
    title: "Share your screen"

    ScreenPickerModel {
        id: sources
        state: dialog.state ? dialog.state : null
    }

    contentItem: Item {
        implicitWidth: 560
        implicitHeight: 380
        BusyIndicator {
            anchors.centerIn: parent
            running: sources.loading
            visible: sources.loading
        }
        Text {
            objectName: "screenPickerEmpty"
            anchors.centerIn: parent
            visible: !sources.loading && sources.count === 0
            text: "Nothing to share was found."
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 14 * AppFrame.textScale
        }
        GridView {
            id: grid
            anchors.fill: parent
            clip: true
            visible: !sources.loading && sources.count > 0
            model: sources
            cellWidth: width / 2
            cellHeight: (cellWidth - 12) / 1.45 + 12
            delegate: AbstractButton {
                id: cell
                required property string sourceId
                required property string name
                required property var thumbnail
                required property bool hasThumbnail
                objectName: "screenSource_" + sourceId
                width: grid.cellWidth - 12
                height: grid.cellHeight - 12
                hoverEnabled: true
                Accessible.role: Accessible.Button
                Accessible.name: name
                onClicked: dialog.finish(sourceId)
                contentItem: Column {
                    spacing: 6
                    Rectangle {
                        width: cell.width
                        height: cell.height - label.height - 6
                        radius: 10
                        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.35 : 0.08)
                        border.width: cell.hovered ? 2 : 0
                        border.color: Theme.accent
                        clip: true
                        CallThumbnail {
                            anchors.fill: parent
                            anchors.margins: 2
                            visible: cell.hasThumbnail
                            image: cell.thumbnail
                        }
                        Icon {
                            anchors.centerIn: parent
                            visible: !cell.hasThumbnail
                            name: "monitor"
                            size: 36
                            color: Theme.faint
                        }
                    }
                    Text {
                        id: label
                        width: cell.width
                        text: cell.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.text
                        font.pixelSize: 13 * AppFrame.textScale
                    }
                }
                background: Item {}
            }
        }
    }
    footer: Item {
        implicitHeight: cancel.implicitHeight + 22
        DialogButton {
            id: cancel
            objectName: "screenPickerCancel"
            anchors.right: parent.right
            anchors.rightMargin: 22
            text: "Cancel"
            onClicked: dialog.close()
        }
    }
}
