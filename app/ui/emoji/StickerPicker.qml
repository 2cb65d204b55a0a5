// The sticker sheet at the foot of the window: the server's stickers four
// to a row, each named by its tooltip, or the note that the server has
// none yet. A choice closes it with the sticker's record (its "name" and
// "media"); closing it any other way answers nothing.
import QtQuick
import QtQuick.Controls.Basic
import App

Popup {
    id: sheet
    objectName: "stickerPicker"
    property var state
    property var server: null
    property bool answered: false
    property var answer
    function finish(value) {
        answer = value
        answered = true
        close()
    }
    readonly property real cell: Math.floor((sheet.availableWidth - 24) / 4)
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
        id: stickers
        state: sheet.state ? sheet.state : null
        server: sheet.server
        stickers: true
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
            spacing: 10
            Rectangle {
                objectName: "stickerPickerHandle"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 36
                height: 4
                radius: 2
                color: Theme.faint
            }
            Text {
                objectName: "stickerPickerEmpty"
                visible: stickers.count === 0
                width: parent.width
                padding: 12
                text: "This server has no stickers yet. People who can manage the server add them in Server settings → Emoji."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.muted
                font.pixelSize: 14 * AppFrame.textScale
            }
            Grid {
                objectName: "stickerGrid"
                visible: stickers.count > 0
                columns: 4
                Repeater {
                    model: stickers.rows
                    Item {
                        id: stickerCell
                        required property var row
                        objectName: "pickSticker_" + row.name
                        width: sheet.cell
                        height: sheet.cell
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: row.name
                        Accessible.onPressAction: sheet.finish(row)
                        Keys.onReturnPressed: sheet.finish(row)
                        Keys.onEnterPressed: sheet.finish(row)
                        Keys.onSpacePressed: sheet.finish(row)
                        FocusRing {}
                        Rectangle {
                            anchors.fill: parent
                            radius: 10
                            color: Theme.hover
                            visible: stickerArea.containsMouse
                        }
                        MediaImage {
                            anchors.fill: parent
                            anchors.margins: 8
                            state: sheet.state
                            reference: stickerCell.row.media
                            fillMode: Image.PreserveAspectFit
                            placeholder: Component { Item {} }
                        }
                        MouseArea {
                            id: stickerArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: sheet.finish(stickerCell.row)
                        }
                        PlainToolTip {
                            shown: stickerArea.containsMouse
                            text: stickerCell.row.name
                        }
                    }
                }
            }
        }
    }
}
