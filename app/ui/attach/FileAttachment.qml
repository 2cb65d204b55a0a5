// A file of a message: its icon, name and size, and a download mark; a tap
// fetches it, saves it in the Downloads folder and opens it (or shows its
// folder when it is not a kind that opens).
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: row
    objectName: "fileAttachment"
    property var state
    property var attachment
    property bool busy: false
    readonly property string shownName: AttachText.displayName(attachment && attachment.n ? String(attachment.n) : "")
    readonly property string sizeText: AttachText.sizeLabel(attachment && attachment.s ? Number(attachment.s) : 0)
    width: 300
    implicitWidth: 300
    implicitHeight: 58
    height: implicitHeight
    radius: 10
    color: area.containsMouse ? Theme.hover : Theme.raised
    border.width: 1
    border.color: Theme.border
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: shownName + ", " + sizeText
    Accessible.onPressAction: row.open()
    Keys.onReturnPressed: row.open()
    Keys.onSpacePressed: row.open()

    function open() {
        if (row.busy || !row.attachment)
            return
        row.busy = true
        const call = actions.saveAndOpen(row.attachment)
        call.succeeded.connect(function() { row.busy = false })
        call.failed.connect(function(error) {
            row.busy = false
            if (Ui.mounted(row))
                Ui.toast(row, error)
        })
    }

    AttachmentActions {
        id: actions
        state: row.state
    }
    Icon {
        id: fileIcon
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "file"
        size: 34
        color: Theme.accent
    }
    Column {
        anchors.left: fileIcon.right
        anchors.leftMargin: 10
        anchors.right: mark.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "fileAttachmentName"
            width: parent.width
            text: row.shownName
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            maximumLineCount: 1
            color: Theme.accent
            font.pixelSize: 14 * AppFrame.textScale
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "fileAttachmentSize"
            text: row.sizeText
            textFormat: Text.PlainText
            color: Theme.faint
            font.pixelSize: 12 * AppFrame.textScale
        }
    }
    Item {
        id: mark
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        Icon {
            anchors.centerIn: parent
            visible: !row.busy
            name: "download"
            size: 20
            color: Theme.muted
        }
        BusyIndicator {
            objectName: "fileAttachmentBusy"
            anchors.centerIn: parent
            visible: row.busy
            running: visible
            width: 20
            height: 20
            padding: 0
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: row.busy ? Qt.BusyCursor : Qt.PointingHandCursor
        onClicked: row.open()
    }
    FocusRing {}
}
