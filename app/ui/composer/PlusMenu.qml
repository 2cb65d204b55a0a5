// The "+" button's sheet at the foot of the window: a drag handle and one
// entry per choice (icon, label, optional subtitle). A choice closes it
// with its result word; closing it any other way answers nothing.
import QtQuick
import QtQuick.Controls.Basic
import App

Popup {
    id: sheet
    objectName: "plusMenu"
    // Maps with "result", "label", "icon" and "subtitle".
    property var entries: []
    property bool answered: false
    property var answer
    function finish(value) {
        answer = value
        answered = true
        close()
    }
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width, 560) : 560
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 0
    topPadding: 8
    bottomPadding: 12

    background: Rectangle {
        color: Theme.raised
        radius: 18
        border.color: Theme.border
        // Square lower corners: the sheet stands on the window's edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
    }
    enter: Transition {
        NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 160; easing.type: Easing.OutCubic }
    }

    contentItem: Column {
        spacing: 2
        Rectangle {
            objectName: "plusMenuHandle"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 4
            radius: 2
            color: Theme.faint
        }
        Item { width: 1; height: 8 }
        Repeater {
            model: sheet.entries
            Rectangle {
                id: entry
                required property var modelData
                objectName: "plusEntry_" + modelData.result
                activeFocusOnTab: true
                Accessible.role: Accessible.MenuItem
                Accessible.name: modelData.label
                Accessible.description: modelData.subtitle
                Accessible.onPressAction: sheet.finish(entry.modelData.result)
                Keys.onReturnPressed: sheet.finish(entry.modelData.result)
                Keys.onEnterPressed: sheet.finish(entry.modelData.result)
                Keys.onSpacePressed: sheet.finish(entry.modelData.result)
                FocusRing {}
                width: sheet.availableWidth
                height: modelData.subtitle.length > 0 ? 60 : 50
                color: area.containsMouse ? Theme.hover : "transparent"
                Icon {
                    id: entryIcon
                    x: 22
                    anchors.verticalCenter: parent.verticalCenter
                    name: entry.modelData.icon
                    size: 22
                    color: Theme.accent
                }
                Column {
                    anchors.left: entryIcon.right
                    anchors.leftMargin: 18
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        width: parent.width
                        text: entry.modelData.label
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 15 * AppFrame.textScale
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        visible: entry.modelData.subtitle.length > 0
                        text: entry.modelData.subtitle
                        textFormat: Text.PlainText
                        color: Theme.muted
                        font.pixelSize: 12 * AppFrame.textScale
                        elide: Text.ElideRight
                    }
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: sheet.finish(entry.modelData.result)
                }
            }
        }
    }
}
