// The server's emoji page: its emoji and its stickers as tiles, each
// section with its description, and for people who manage the server an
// add button per section and a delete mark on every tile. It works on the
// selected server and asks for its list when it opens.
import QtQuick
import QtQuick.Controls.Basic
import App

Flickable {
    id: page
    objectName: "emojiSettings"
    property var state
    clip: true
    contentWidth: width
    contentHeight: content.implicitHeight + 40
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    EmojiSettingsModel {
        id: settings
        state: page.state ? page.state : null
    }
    Component.onCompleted: settings.load()

    Component {
        id: nameDialog
        EmojiNameDialog {}
    }

    // Picks a picture, asks for its name and adds it; each wait ends when
    // the page is gone.
    function add(sticker) {
        if (settings.server === null || settings.busy)
            return
        const pick = settings.pickPicture(sticker)
        pick.failed.connect(function(error) {
            if (Ui.mounted(page))
                Ui.toast(page, error)
        })
        pick.succeeded.connect(function(picked) {
            if (picked !== true || !Ui.mounted(page))
                return
            const dialog = Ui.openDialog(page, nameDialog, {sticker: sticker})
            if (!dialog) {
                settings.discardPicture()
                return
            }
            dialog.closed.connect(function() {
                if (!dialog.answered || !Ui.mounted(page)) {
                    settings.discardPicture()
                    return
                }
                const call = settings.add(String(dialog.answer), sticker)
                call.succeeded.connect(function(notice) {
                    if (Ui.mounted(page))
                        Ui.toast(page, notice)
                })
                call.failed.connect(function(error) {
                    if (Ui.mounted(page))
                        Ui.toast(page, error)
                })
            })
        })
    }
    function remove(id) {
        const call = settings.remove(id)
        call.failed.connect(function(error) {
            if (Ui.mounted(page))
                Ui.toast(page, error)
        })
    }

    Column {
        id: content
        x: 20
        y: 20
        width: page.width - 40
        spacing: 28

        Repeater {
            model: [
                {sticker: false, title: "Emoji", add: "Add emoji", empty: "No custom emoji yet.",
                 description: "Type :name: in any message on this server, or pick them from the emoji button."},
                {sticker: true, title: "Stickers", add: "Add sticker", empty: "No stickers yet.",
                 description: "Big pictures people can send from the + menu."}
            ]
            Column {
                id: section
                required property var modelData
                readonly property var rows: modelData.sticker ? settings.stickers : settings.emoji
                objectName: modelData.sticker ? "stickerSection" : "emojiSection"
                width: content.width
                spacing: 8
                Item {
                    width: parent.width
                    height: Math.max(sectionTitle.implicitHeight, addButton.height)
                    Text {
                        id: sectionTitle
                        anchors.verticalCenter: parent.verticalCenter
                        text: section.modelData.title
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 18 * AppFrame.textScale
                        font.weight: Font.ExtraBold
                    }
                    DialogButton {
                        id: addButton
                        objectName: section.modelData.sticker ? "addSticker" : "addEmoji"
                        visible: settings.canManage
                        enabled: !settings.busy
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: section.modelData.add
                        leftPadding: 12
                        rightPadding: 14
                        contentItem: Row {
                            spacing: 6
                            opacity: addButton.enabled ? 1 : 0.5
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "plus"
                                size: 16
                                color: Theme.text
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: addButton.text
                                textFormat: Text.PlainText
                                color: Theme.text
                                font.pixelSize: 14 * AppFrame.textScale
                                font.weight: Font.DemiBold
                            }
                        }
                        onClicked: page.add(section.modelData.sticker)
                    }
                }
                Text {
                    width: parent.width
                    text: section.modelData.description
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.muted
                    font.pixelSize: 14 * AppFrame.textScale
                }
                Text {
                    objectName: section.modelData.sticker ? "stickersEmpty" : "emojiEmpty"
                    visible: section.rows.count === 0
                    text: section.modelData.empty
                    textFormat: Text.PlainText
                    color: Theme.faint
                    font.pixelSize: 14 * AppFrame.textScale
                }
                Flow {
                    width: parent.width
                    spacing: 10
                    visible: section.rows.count > 0
                    Repeater {
                        model: section.rows
                        Rectangle {
                            id: tile
                            required property var row
                            readonly property bool sticker: section.modelData.sticker
                            objectName: "emojiTile_" + row.name
                            width: sticker ? 130 : 110
                            height: pictureBox.height + label.implicitHeight + 28
                            radius: 10
                            color: Theme.raised
                            border.color: Theme.border
                            Accessible.role: Accessible.ListItem
                            Accessible.name: row.label
                            Item {
                                id: pictureBox
                                y: 10
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: tile.sticker ? 96 : 40
                                height: width
                                MediaImage {
                                    anchors.fill: parent
                                    state: page.state
                                    reference: tile.row.media
                                    fillMode: Image.PreserveAspectFit
                                    placeholder: Component { Item {} }
                                }
                            }
                            Text {
                                id: label
                                anchors.top: pictureBox.bottom
                                anchors.topMargin: 8
                                x: 8
                                width: parent.width - 16
                                horizontalAlignment: Text.AlignHCenter
                                text: tile.row.label
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Theme.muted
                                font.pixelSize: 12 * AppFrame.textScale
                            }
                            AbstractButton {
                                id: deleteButton
                                objectName: "deleteEmoji_" + tile.row.name
                                visible: settings.canManage
                                anchors.right: parent.right
                                anchors.top: parent.top
                                anchors.margins: 2
                                width: 20
                                height: 20
                                Accessible.name: "Delete " + tile.row.label
                                background: Rectangle {
                                    radius: 10
                                    color: deleteButton.hovered ? Theme.hover : "transparent"
                                }
                                contentItem: Item {
                                    Icon {
                                        anchors.centerIn: parent
                                        name: "close"
                                        size: 12
                                        color: deleteButton.hovered ? "#F2545B" : Theme.faint
                                    }
                                }
                                onClicked: page.remove(tile.row.id)
                                PlainToolTip {
                                    shown: deleteButton.hovered
                                    text: "Delete"
                                }
                            }
                        }
                    }
                }
            }
        }
        Text {
            width: parent.width
            text: "Emoji and sticker pictures are shared with the server like server icons. Messages stay end-to-end encrypted."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.faint
            font.pixelSize: 12 * AppFrame.textScale
        }
    }
}
