// The Audit log tab: who changed what on the space, newest first, fifty at
// a time ("Show older" reads the next page).
import QtQuick
import QtQuick.Controls.Basic
import App

Flickable {
    id: tab
    property var state
    objectName: "auditLogTab"
    contentHeight: body.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    AuditLogModel {
        id: audit
        state: tab.state
    }
    readonly property alias model: audit

    Column {
        id: body
        x: 24
        y: 24
        width: tab.width - 48
        spacing: 6
        ModTitle { width: parent.width; text: "Audit log" }
        ModNote {
            width: parent.width
            bottomPadding: 6
            text: "Who changed what on this server, newest first. Messages themselves are never shown here."
        }
        Text {
            objectName: "auditError"
            visible: audit.error.length > 0
            width: parent.width
            text: audit.error
            textFormat: Text.PlainText
            color: "#F2545B"
            font.pixelSize: 14 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "auditNone"
            visible: audit.empty
            text: "Nothing yet."
            textFormat: Text.PlainText
            color: Theme.faint
            font.pixelSize: 14 * AppFrame.textScale
        }
        Repeater {
            objectName: "auditRows"
            model: audit.entries
            ModCard {
                id: entryCard
                required property var row
                required property int index
                objectName: "auditEntry_" + index
                compact: true
                title: row.text
                subtitle: row.time
                leading: Icon {
                    name: entryCard.row.icon
                    size: 18
                    color: Theme.muted
                }
            }
        }
        BusyIndicator {
            objectName: "auditLoading"
            visible: audit.loading
            running: visible
            anchors.horizontalCenter: parent.horizontalCenter
        }
        SettingsButton {
            objectName: "auditShowOlder"
            visible: audit.showOlder
            anchors.horizontalCenter: parent.horizontalCenter
            flatText: true
            text: "Show older"
            onClicked: audit.loadOlder()
        }
    }
}
