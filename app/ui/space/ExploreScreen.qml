// "Explore spaces": the public spaces of the directory, searched as the
// user types; join one, or open one already joined.
import QtQuick
import QtQuick.Controls.Basic
import App

Popup {
    id: page
    property var state
    objectName: "exploreScreen"
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: Theme.chat }
    onOpened: {
        search.field.forceActiveFocus()
        explore.search("")
    }

    ExploreModel {
        id: explore
        state: page.state
        onOpened: page.close()
        onFailed: function(text) { Ui.toast(page.contentItem, text) }
    }
    readonly property alias model: explore

    contentItem: Item {
        Rectangle {
            id: bar
            width: parent.width
            height: 56
            color: Theme.rail
            HomeIconButton {
                objectName: "exploreBack"
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                icon: "back"
                tooltip: "Back"
                onClicked: page.close()
            }
            Text {
                anchors.left: parent.left
                anchors.leftMargin: 60
                anchors.verticalCenter: parent.verticalCenter
                text: "Explore spaces"
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 18 * AppFrame.textScale
                font.weight: Font.Bold
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }
        }

        Column {
            id: top
            anchors.top: bar.bottom
            anchors.topMargin: 16
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(720, parent.width)
            spacing: 12
            bottomPadding: 4
            DialogField {
                id: search
                x: 16
                width: parent.width - 32
                icon: "search"
                hint: "Search public spaces"
                fieldObjectName: "exploreSearch"
                onTextChanged: explore.search(text)
            }
            Text {
                objectName: "exploreError"
                x: 16
                width: parent.width - 32
                visible: explore.error.length > 0
                text: explore.error
                textFormat: Text.PlainText
                color: "#F2545B"
                font.pixelSize: 14 * AppFrame.textScale
                wrapMode: Text.Wrap
            }
            ProgressBar {
                objectName: "exploreLoading"
                x: 16
                width: parent.width - 32
                visible: !explore.loaded && explore.error.length === 0
                indeterminate: true
            }
            Text {
                objectName: "exploreEmpty"
                width: parent.width
                visible: explore.empty
                horizontalAlignment: Text.AlignHCenter
                topPadding: 24
                text: "No public spaces found."
                textFormat: Text.PlainText
                color: Theme.muted
                font.pixelSize: 14 * AppFrame.textScale
            }
        }

        ListView {
            id: list
            objectName: "exploreResults"
            anchors.top: top.bottom
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(720, parent.width)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            model: explore.results
            spacing: 10
            topMargin: 8
            bottomMargin: 16
            delegate: Rectangle {
                id: card
                required property var row
                required property string key
                objectName: "exploreCard_" + row.id
                x: 16
                width: ListView.view.width - 32
                height: Math.max(52, info.implicitHeight) + 28
                radius: 14
                color: Theme.raised
                border.color: Theme.border
                Accessible.role: Accessible.ListItem
                Accessible.name: row.name + ", " + row.members

                Rectangle {
                    id: picture
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 52
                    height: 52
                    radius: 12
                    color: Theme.accent
                    Text {
                        anchors.centerIn: parent
                        visible: card.row.icon.length === 0
                        text: card.row.initial
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 22 * AppFrame.textScale
                        font.weight: Font.Black
                    }
                    MediaImage {
                        anchors.fill: parent
                        visible: card.row.icon.length > 0
                        state: page.state
                        reference: card.row.icon
                        radius: 12
                    }
                }
                Column {
                    id: info
                    anchors.left: picture.right
                    anchors.leftMargin: 14
                    anchors.right: action.left
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Text {
                        objectName: "exploreName_" + card.row.id
                        width: parent.width
                        text: card.row.name
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 16 * AppFrame.textScale
                        font.weight: Font.Bold
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        visible: card.row.description.length > 0
                        text: card.row.description
                        textFormat: Text.PlainText
                        color: Theme.muted
                        font.pixelSize: 13 * AppFrame.textScale
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "exploreMembers_" + card.row.id
                        text: card.row.members
                        textFormat: Text.PlainText
                        color: Theme.faint
                        font.pixelSize: 12 * AppFrame.textScale
                    }
                }
                SettingsButton {
                    id: action
                    objectName: "exploreAction_" + card.row.id
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    filled: card.row.action !== "open"
                    enabled: card.row.enabled === true
                    text: card.row.action === "open" ? "Open" : (card.row.action === "joining" ? "Joining…" : "Join")
                    onClicked: card.row.action === "open" ? explore.open(card.row.id) : explore.join(card.row.id)
                }
            }
        }
    }
}
