// The emoji sheet at the foot of the window: the server's own emoji under
// "This server" (when it has any), then the built-in emoji, eight to a
// row, scrolling past 60 % of the window's height. A choice closes it with
// the emoji's text (":name:" for a server emoji); closing it any other way
// answers nothing.
import QtQuick
import QtQuick.Controls.Basic
import App

Popup {
    id: sheet
    objectName: "emojiPicker"
    property var state
    property var server: null
    property bool answered: false
    property var answer
    function finish(value) {
        answer = value
        answered = true
        close()
    }
    readonly property real cell: Math.floor((sheet.availableWidth - 24) / 8)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width, 480) : 480
    height: Math.min(content.implicitHeight + topPadding + bottomPadding,
                     parent ? parent.height * 0.6 : 480)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 0
    topPadding: 8
    bottomPadding: 12

    EmojiList {
        id: serverEmoji
        state: sheet.state ? sheet.state : null
        server: sheet.server
    }

    background: Rectangle {
        color: Theme.raised
        radius: 18
        border.color: Theme.border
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

    contentItem: Flickable {
        id: flick
        clip: true
        contentWidth: width
        contentHeight: content.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Column {
            id: content
            x: 12
            width: flick.width - 24
            spacing: 6
            Rectangle {
                objectName: "emojiPickerHandle"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 36
                height: 4
                radius: 2
                color: Theme.faint
            }
            Item { width: 1; height: 4 }
            Text {
                objectName: "emojiServerHeading"
                visible: serverEmoji.count > 0
                topPadding: 6
                text: "This server"
                textFormat: Text.PlainText
                color: Theme.faint
                font.pixelSize: 11 * AppFrame.textScale
                font.weight: Font.Black
                font.letterSpacing: 0.6
                font.capitalization: Font.AllUppercase
            }
            Grid {
                objectName: "emojiServerGrid"
                visible: serverEmoji.count > 0
                columns: 8
                Repeater {
                    model: serverEmoji.rows
                    Item {
                        id: serverCell
                        required property var row
                        required property int index
                        objectName: "pickServerEmoji_" + row.name
                        width: sheet.cell
                        height: sheet.cell
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: row.label
                        Accessible.onPressAction: sheet.finish(row.label)
                        Keys.onReturnPressed: sheet.finish(row.label)
                        Keys.onEnterPressed: sheet.finish(row.label)
                        Keys.onSpacePressed: sheet.finish(row.label)
                        FocusRing {}
                        Rectangle {
                            anchors.fill: parent
                            radius: 8
                            color: Theme.hover
                            visible: serverArea.containsMouse
                        }
                        MediaImage {
                            anchors.centerIn: parent
                            width: 32
                            height: 32
                            state: sheet.state
                            reference: serverCell.row.media
                            fillMode: Image.PreserveAspectFit
                            placeholder: Component { Item {} }
                        }
                        MouseArea {
                            id: serverArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: sheet.finish(serverCell.row.label)
                        }
                        PlainToolTip {
                            shown: serverArea.containsMouse
                            text: serverCell.row.label
                        }
                    }
                }
            }
            Text {
                objectName: "emojiBuiltInHeading"
                visible: serverEmoji.count > 0
                topPadding: 6
                text: "Emoji"
                textFormat: Text.PlainText
                color: Theme.faint
                font.pixelSize: 11 * AppFrame.textScale
                font.weight: Font.Black
                font.letterSpacing: 0.6
                font.capitalization: Font.AllUppercase
            }
            Grid {
                objectName: "emojiBuiltInGrid"
                columns: 8
                Repeater {
                    model: serverEmoji.builtIn
                    Item {
                        id: builtInCell
                        required property string modelData
                        required property int index
                        objectName: "pickEmoji_" + index
                        width: sheet.cell
                        height: sheet.cell
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData
                        Accessible.onPressAction: sheet.finish(modelData)
                        Keys.onReturnPressed: sheet.finish(modelData)
                        Keys.onEnterPressed: sheet.finish(modelData)
                        Keys.onSpacePressed: sheet.finish(modelData)
                        FocusRing {}
                        Rectangle {
                            anchors.fill: parent
                            radius: 8
                            color: Theme.hover
                            visible: builtInArea.containsMouse
                        }
                        Text {
                            anchors.centerIn: parent
                            text: builtInCell.modelData
                            textFormat: Text.PlainText
                            color: Theme.text
                            font.pixelSize: 26
                        }
                        MouseArea {
                            id: builtInArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: sheet.finish(builtInCell.modelData)
                        }
                    }
                }
            }
        }
    }
}
