// The action sheet of one message: the quick reactions and the entries the
// user's rights allow (reply, thread, edit, pin, forward, copy, delete). It
// rises from the bottom of the window; each entry closes it first and then
// runs on the row that opened it.
import QtQuick
import QtQuick.Controls.Basic
import App

Popup {
    id: sheet
    objectName: "messageSheet"
    // The MessageRow that opened the sheet, and its MessageCommands.
    property var host
    property var commands
    readonly property var c: commands ? commands : ({})
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width, 520) : 520
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height - height : 0
    padding: 0
    // A row that goes away (its message was deleted) takes its sheet along.
    onHostChanged: if (!host) close()
    onCommandsChanged: if (!commands) close()

    function run(action, value) {
        const row = sheet.host
        sheet.close()
        if (!row)
            return
        switch (action) {
        case "react": row.react(value); break
        case "pick": row.pickReaction(); break
        case "reply": row.reply(); break
        case "thread": row.openThread(); break
        case "edit": row.edit(); break
        case "pin": row.togglePin(); break
        case "forward": row.forward(); break
        case "copy": row.copyText(); break
        case "delete": row.confirmDelete(); break
        }
    }

    background: Rectangle {
        color: Theme.raised
        radius: 16
        border.width: 1
        border.color: Theme.border
        // Square corners at the window's edge.
        Rectangle {
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 1
            anchors.rightMargin: 1
            height: 16
            color: Theme.raised
        }
    }

    contentItem: Column {
        width: sheet.width
        bottomPadding: 10
        // The drag handle.
        Item {
            width: parent.width
            height: 20
            Rectangle {
                anchors.centerIn: parent
                width: 36
                height: 4
                radius: 2
                color: Theme.faint
            }
        }
        Row {
            objectName: "sheetReactions"
            visible: sheet.c.reactions === true
            x: 12
            height: 52
            spacing: 2
            Repeater {
                model: sheet.c.reactions === true ? sheet.c.quickReactions : []
                Item {
                    objectName: "sheetReact_" + index
                    width: 48
                    height: 48
                    anchors.verticalCenter: parent.verticalCenter
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData
                    Accessible.onPressAction: sheet.run("react", modelData)
                    Keys.onReturnPressed: sheet.run("react", modelData)
                    Keys.onEnterPressed: sheet.run("react", modelData)
                    Keys.onSpacePressed: sheet.run("react", modelData)
                    FocusRing {}
                    Rectangle {
                        anchors.fill: parent
                        radius: 24
                        color: Theme.hover
                        visible: reactArea.containsMouse
                    }
                    Text {
                        anchors.centerIn: parent
                        text: modelData
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 28
                    }
                    MouseArea {
                        id: reactArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: sheet.run("react", modelData)
                    }
                }
            }
            Item {
                objectName: "sheetAddReaction"
                width: 48
                height: 48
                anchors.verticalCenter: parent.verticalCenter
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: "Add reaction"
                Accessible.onPressAction: sheet.run("pick")
                Keys.onReturnPressed: sheet.run("pick")
                Keys.onEnterPressed: sheet.run("pick")
                Keys.onSpacePressed: sheet.run("pick")
                FocusRing {}
                Rectangle {
                    anchors.fill: parent
                    radius: 24
                    color: Theme.hover
                    visible: addArea.containsMouse
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 36
                    height: 36
                    radius: 18
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.border
                    Icon {
                        anchors.centerIn: parent
                        name: "smile"
                        size: 20
                        color: Theme.muted
                    }
                }
                MouseArea {
                    id: addArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: sheet.run("pick")
                }
            }
        }
        MessageSheetEntry {
            objectName: "sheetReply"
            visible: sheet.c.reply === true
            icon: "reply"
            label: "Reply"
            onTapped: sheet.run("reply")
        }
        MessageSheetEntry {
            objectName: "sheetThread"
            visible: sheet.c.thread === true && !(sheet.host && sheet.host.threadMode)
            icon: "forum"
            label: sheet.c.threadLabel !== undefined ? sheet.c.threadLabel : ""
            onTapped: sheet.run("thread")
        }
        MessageSheetEntry {
            objectName: "sheetEdit"
            visible: sheet.c.edit === true
            icon: "edit"
            label: "Edit"
            onTapped: sheet.run("edit")
        }
        MessageSheetEntry {
            objectName: "sheetPin"
            visible: sheet.c.pin === true
            icon: "pin"
            tint: sheet.c.isPinned === true ? Theme.accent : undefined
            label: sheet.c.pinLabel !== undefined ? sheet.c.pinLabel : ""
            onTapped: sheet.run("pin")
        }
        MessageSheetEntry {
            objectName: "sheetForward"
            visible: sheet.c.forward === true
            icon: "forward"
            label: "Forward"
            onTapped: sheet.run("forward")
        }
        MessageSheetEntry {
            objectName: "sheetCopy"
            visible: sheet.c.copy === true
            icon: "copy"
            label: "Copy text"
            onTapped: sheet.run("copy")
        }
        MessageSheetEntry {
            objectName: "sheetDelete"
            visible: sheet.c.remove === true
            icon: "trash"
            tint: "#F2545B"
            label: "Delete"
            onTapped: sheet.run("delete")
        }
    }
}
