// One piece of formatted message text: the rich text that MessageFormat
// builds from the piece's spans (every character of the message escaped).
// A tap on a hidden spoiler reveals it; a tap on a link opens it in the
// browser (http and https only).
import QtQuick
import App

Text {
    id: piece
    property var spans: []
    // The MessageText whose spoilers this piece shows.
    property var host
    // A piece of one unstyled span (most words of a paragraph with custom
    // emoji) is laid out as plain text, which costs far less.
    readonly property bool plainPiece: spans.length === 1 && spans[0].f === 0 && spans[0].k === 0
                                       && spans[0].s < 0
    objectName: "formattedText"
    textFormat: plainPiece ? Text.PlainText : Text.RichText
    wrapMode: Text.Wrap
    color: Theme.text
    font.pixelSize: 15 * AppFrame.textScale
    lineHeight: plainPiece ? 1.35 : 1
    text: plainPiece ? spans[0].t
                     : MessageFormat.markup(spans, host ? host.revealed : [], font.pixelSize, Theme.revision)
    onLinkActivated: function(link) {
        if (link.startsWith("spoiler:")) {
            if (host)
                host.reveal(parseInt(link.slice(8)))
        } else {
            MessageFormat.openLink(link)
        }
    }
    // A screen reader reads the text with its hidden spoilers named; a
    // press reveals them.
    Accessible.role: Accessible.StaticText
    Accessible.name: MessageFormat.spoken(spans, host ? host.revealed : [])
    Accessible.onPressAction: {
        const numbers = MessageFormat.spoilers(spans)
        if (host)
            for (let i = 0; i < numbers.length; ++i)
                host.reveal(numbers[i])
    }
    HoverHandler {
        cursorShape: piece.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
