// The title that opens a moderation tab or one of its sections.
import QtQuick
import App

Text {
    textFormat: Text.PlainText
    color: Theme.text
    font.pixelSize: 20 * AppFrame.textScale
    font.weight: Font.ExtraBold
    elide: Text.ElideRight
    Accessible.role: Accessible.Heading
}
