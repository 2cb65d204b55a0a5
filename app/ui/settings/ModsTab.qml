// The "Mods" tab: what mods are, "New mod", the language guide, and one
// tile per mod with what it adds and its switch.
import QtQuick
import QtQuick.Controls.Basic
import App

Flickable {
    id: tab
    property var state
    contentWidth: width
    contentHeight: column.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    ModListModel {
        id: mods
        state: tab.state
    }
    property Component _editor: Component { ModEditorPage {} }
    property Component _guide: Component { ModGuideDialog {} }

    function openEditor(position) {
        const editor = _editor.createObject(tab.Window.window.contentItem, { state: tab.state, position: position })
        if (!editor)
            return
        editor.closed.connect(function() { editor.destroy() })
        editor.open()
    }

    Column {
        id: column
        width: Math.min(parent.width - 48, 760)
        x: (parent.width - width) / 2
        y: 24
        spacing: 14
        SettingsHeading { text: "Mods" }
        Text {
            width: parent.width
            text: "Mods are little scripts written in OVScript. They can add themes and /commands, swap text you send, and highlight, tag, hide or always notify for messages. They only change your own app."
            textFormat: Text.PlainText
            color: Theme.muted
            wrapMode: Text.Wrap
            font.pixelSize: 14 * AppFrame.textScale
        }
        Row {
            spacing: 8
            RootButton {
                objectName: "newModButton"
                iconName: "plus"
                text: "New mod"
                implicitHeight: 40
                onClicked: tab.openEditor(-1)
            }
            RootButton {
                objectName: "modGuideButton"
                kind: "text"
                iconName: "file"
                text: "Language guide"
                implicitHeight: 40
                onClicked: Ui.openDialog(tab, tab._guide, { guide: mods.guide })
            }
        }
        Text {
            objectName: "noModsText"
            visible: mods.count === 0
            text: "No mods yet. Tap New mod to start from an example."
            textFormat: Text.PlainText
            color: Theme.faint
            font.pixelSize: 14 * AppFrame.textScale
        }
        Repeater {
            model: mods
            delegate: ItemDelegate {
                id: tile
                required property int index
                required property string title
                required property string summary
                required property bool broken
                required property bool switchedOn
                objectName: "modTile_" + index
                width: column.width
                height: 64
                Accessible.name: title + ", " + summary
                hoverEnabled: true
                onClicked: tab.openEditor(index)
                background: Rectangle {
                    radius: 14
                    color: tile.hovered ? Theme.hover : Theme.raised
                    border.color: Theme.border
                }
                contentItem: Item {
                    Icon {
                        id: piece
                        anchors.verticalCenter: parent.verticalCenter
                        name: "puzzle"
                        size: 22
                        color: tile.broken ? "#F2545B" : Theme.accent
                    }
                    Column {
                        anchors.left: piece.right
                        anchors.leftMargin: 12
                        anchors.right: toggle.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            objectName: "modTitle_" + tile.index
                            width: parent.width
                            text: tile.title
                            textFormat: Text.PlainText
                            color: Theme.text
                            elide: Text.ElideRight
                            font.pixelSize: 15 * AppFrame.textScale
                            font.weight: Font.Bold
                        }
                        Text {
                            objectName: "modSummary_" + tile.index
                            width: parent.width
                            text: tile.summary
                            textFormat: Text.PlainText
                            color: tile.broken ? "#F2545B" : Theme.muted
                            elide: Text.ElideRight
                            font.pixelSize: 13 * AppFrame.textScale
                        }
                    }
                    Switch {
                        id: toggle
                        objectName: "modSwitch_" + tile.index
                        Accessible.name: tile.title
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        checked: tile.switchedOn
                        enabled: !tile.broken
                        onToggled: mods.setEnabled(tile.index, checked)
                        indicator: Rectangle {
                            implicitWidth: 40
                            implicitHeight: 22
                            radius: 11
                            opacity: toggle.enabled ? 1 : 0.45
                            color: toggle.checked ? Theme.accent : Theme.input
                            border.width: toggle.checked ? 0 : 1
                            border.color: Theme.border
                            Rectangle {
                                width: 16; height: 16; radius: 8
                                anchors.verticalCenter: parent.verticalCenter
                                x: toggle.checked ? parent.width - width - 3 : 3
                                color: toggle.checked ? "white" : Theme.muted
                            }
                        }
                    }
                }
            }
        }
    }
}
