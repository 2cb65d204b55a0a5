// The event's date: a month grid from Monday, paging between the months
// that hold offered days; a day closes the picker with that date (the
// time stays). Closing it otherwise changes nothing.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: picker
    objectName: "datePicker"
    property var draft
    property int year: draft ? draft.year : 2000
    property int month: draft ? draft.month : 1
    readonly property var page: draft ? draft.monthView(year, month) : ({})
    readonly property real cell: 40
    title: "Pick a date"
    width: Math.min(7 * cell + leftPadding + rightPadding, parent ? parent.width - 32 : 7 * cell + 44)

    function turn(step) {
        let m = month + step
        let y = year
        if (m < 1) { m = 12; y -= 1 }
        if (m > 12) { m = 1; y += 1 }
        year = y
        month = m
    }

    contentItem: Column {
        spacing: 8
        Item {
            width: parent.width
            height: 36
            ComposerButton {
                objectName: "datePrevious"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                icon: "chevron-left"
                iconSize: 18
                tooltip: "Previous month"
                enabled: picker.page.canBack === true
                onClicked: picker.turn(-1)
            }
            Text {
                objectName: "dateTitle"
                anchors.centerIn: parent
                text: picker.page.title !== undefined ? picker.page.title : ""
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 15 * AppFrame.textScale
                font.weight: Font.DemiBold
            }
            ComposerButton {
                objectName: "dateNext"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                icon: "chevron-right"
                iconSize: 18
                tooltip: "Next month"
                enabled: picker.page.canForward === true
                onClicked: picker.turn(1)
            }
        }
        Grid {
            objectName: "dateGrid"
            columns: 7
            anchors.horizontalCenter: parent.horizontalCenter
            Repeater {
                model: ["M", "T", "W", "T", "F", "S", "S"]
                Text {
                    required property var modelData
                    width: picker.cell
                    height: 24
                    text: modelData
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.faint
                    font.pixelSize: 12 * AppFrame.textScale
                    font.weight: Font.Bold
                }
            }
            Repeater {
                model: picker.page.cells !== undefined ? picker.page.cells : []
                Item {
                    id: day
                    required property var modelData
                    objectName: modelData.day > 0 ? "dateDay_" + modelData.day : ""
                    enabled: modelData.enabled
                    function pick() {
                        if (day.enabled && day.modelData.day > 0
                                && picker.draft.pickDay(picker.year, picker.month, day.modelData.day))
                            picker.finish(true)
                    }
                    activeFocusOnTab: modelData.day > 0
                    Accessible.role: modelData.day > 0 ? Accessible.Button : Accessible.NoRole
                    Accessible.name: modelData.day > 0 ? String(modelData.day) : ""
                    Accessible.checkable: true
                    Accessible.checked: modelData.selected === true
                    Accessible.onPressAction: pick()
                    Keys.onReturnPressed: pick()
                    Keys.onEnterPressed: pick()
                    Keys.onSpacePressed: pick()
                    FocusRing {}
                    width: picker.cell
                    height: picker.cell
                    Rectangle {
                        anchors.centerIn: parent
                        width: picker.cell - 4
                        height: width
                        radius: width / 2
                        visible: day.modelData.day > 0
                        color: day.modelData.selected ? Theme.accent
                                                      : (dayArea.containsMouse && day.enabled ? Theme.hover : "transparent")
                    }
                    Text {
                        anchors.centerIn: parent
                        visible: day.modelData.day > 0
                        text: day.modelData.day
                        textFormat: Text.PlainText
                        color: day.modelData.selected ? "white" : day.enabled ? Theme.text : Theme.faint
                        opacity: day.enabled ? 1 : 0.5
                        font.pixelSize: 14 * AppFrame.textScale
                    }
                    MouseArea {
                        id: dayArea
                        anchors.fill: parent
                        hoverEnabled: true
                        enabled: day.enabled && day.modelData.day > 0
                        cursorShape: Qt.PointingHandCursor
                        onClicked: day.pick()
                    }
                }
            }
        }
        DialogButton {
            objectName: "dateCancel"
            anchors.right: parent.right
            text: "Cancel"
            onClicked: picker.close()
        }
    }
}
