// The site admin panel over the whole window: a title bar, the tabs
// "Overview", "People" and "Servers", and the chosen tab below. Each tab
// keeps its state while the panel is open; closing the panel ends them all.
import QtQuick
import QtQuick.Controls.Basic
import App

Popup {
    id: panel
    property var state
    property int current: 0
    objectName: "adminPanel"
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: Theme.chat }
    readonly property alias overview: overviewTab
    readonly property alias people: peopleTab
    readonly property alias servers: serversTab

    contentItem: Item {
        Rectangle {
            id: bar
            width: parent.width
            height: 56 + tabs.height
            color: Theme.raised
            HomeIconButton {
                id: back
                objectName: "adminBack"
                x: 8
                y: 8
                icon: "back"
                tooltip: "Back"
                onClicked: panel.close()
            }
            Row {
                anchors.left: back.right
                anchors.leftMargin: 8
                anchors.verticalCenter: back.verticalCenter
                spacing: 10
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "shield"
                    size: 22
                    color: Theme.accent
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Admin panel"
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.pixelSize: 18 * AppFrame.textScale
                    font.weight: Font.Black
                }
            }
            Row {
                id: tabs
                anchors.bottom: parent.bottom
                x: 8
                Repeater {
                    model: [
                        { key: "overview", label: "Overview", icon: "activity" },
                        { key: "people", label: "People", icon: "people" },
                        { key: "servers", label: "Servers", icon: "workspaces" }
                    ]
                    AdminTabButton {
                        required property var modelData
                        required property int index
                        objectName: "adminTab_" + modelData.key
                        text: modelData.label
                        iconName: modelData.icon
                        chosen: panel.current === index
                        onClicked: panel.current = index
                    }
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }
        }

        Item {
            anchors.top: bar.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            AdminOverviewTab {
                id: overviewTab
                anchors.fill: parent
                visible: panel.current === 0
                state: panel.state
                // Loads on opening and every 20 seconds while the panel is open.
                active: panel.visible
            }
            AdminPeopleTab {
                id: peopleTab
                anchors.fill: parent
                visible: panel.current === 1
                state: panel.state
                active: panel.visible && visible
            }
            AdminServersTab {
                id: serversTab
                anchors.fill: parent
                visible: panel.current === 2
                state: panel.state
                active: panel.visible && visible
            }
        }
    }
}
