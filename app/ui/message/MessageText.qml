// A message's body. A body without formatting is one plain text; a
// formatted one is a column of its paragraphs and code blocks, each
// paragraph one rich text (MessageFormat's markup), or, when it holds
// custom emoji, its words and emoji flowed into lines. The row hands it the
// bounded part of the body that ChatItems lays out (a page at a time, with
// break opportunities in long unbroken runs) and its formatted form
// (`paragraphs`, made once per message). Spoilers stay revealed for as long
// as the view lives.
import QtQuick
import App

Item {
    id: root
    property var state
    property var mentions
    property var serverId
    // The plain part as laid out, and its formatted form (empty: plain).
    property string text
    property var paragraphs: []
    // The numbers of the spoilers revealed so far.
    property var revealed: []
    readonly property bool formatted: paragraphs !== undefined && paragraphs !== null && paragraphs.length > 0
    objectName: "messageBody"
    implicitHeight: formatted ? column.implicitHeight : plain.implicitHeight
    height: implicitHeight

    function reveal(n) {
        if (revealed.indexOf(n) >= 0)
            return
        const next = revealed.slice()
        next.push(n)
        revealed = next
    }

    Text {
        id: plain
        objectName: "messageText"
        visible: !root.formatted
        width: parent.width
        text: root.formatted ? "" : root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.text
        font.pixelSize: 15 * AppFrame.textScale
        lineHeight: 1.15
    }

    Column {
        id: column
        visible: root.formatted
        width: parent.width
        Repeater {
            model: root.formatted ? root.paragraphs : []
            Loader {
                readonly property var para: modelData
                readonly property bool single: !para.code && para.pieces.length === 1 && para.pieces[0].kind === "text"
                // A code block is at most 720 wide.
                width: para.code ? Math.min(column.width, 720) : column.width
                sourceComponent: para.code ? codeComponent : (single ? textComponent : flowComponent)
            }
        }
    }

    Component {
        id: codeComponent
        CodeBlock {
            code: parent.para.text
        }
    }
    Component {
        id: textComponent
        FormattedText {
            width: parent.width
            host: root
            spans: parent.para.pieces[0].spans
        }
    }
    Component {
        id: flowComponent
        Flow {
            id: flow
            width: parent.width
            Repeater {
                model: flow.parent.para.pieces
                Loader {
                    readonly property var piece: modelData
                    readonly property real room: flow.width
                    sourceComponent: piece.kind === "emoji" ? emojiComponent
                                   : piece.kind === "break" ? breakComponent : pieceComponent
                }
            }
        }
    }
    Component {
        id: pieceComponent
        FormattedText {
            width: Math.min(implicitWidth, parent.room)
            host: root
            spans: parent.piece.spans
        }
    }
    Component {
        id: breakComponent
        Item {
            width: parent.room
            height: 0
        }
    }
    Component {
        id: emojiComponent
        Item {
            id: holder
            readonly property var piece: parent.piece
            readonly property bool hidden: piece.spoiler >= 0 && root.revealed.indexOf(piece.spoiler) < 0
            readonly property real side: piece.big ? 44 : Math.round(15 * AppFrame.textScale * 1.45)
            width: side + 2
            height: Math.max(side, 20 * AppFrame.textScale)
            CustomEmoji {
                anchors.centerIn: parent
                opacity: holder.hidden ? 0 : 1
                state: root.state
                serverId: root.serverId
                record: ({name: holder.piece.name, media: holder.piece.media})
                text: ":" + holder.piece.name + ":"
                size: holder.side
            }
            // A hidden spoiler's box; a tap reveals it.
            Rectangle {
                objectName: "emojiSpoiler"
                visible: holder.hidden
                anchors.fill: parent
                radius: 4
                color: Theme.faint
                TapHandler { onTapped: root.reveal(holder.piece.spoiler) }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
        }
    }
}
