// A section heading of the people screens: the text in small bold muted
// capitals with a little letter spacing.
import QtQuick
import App

Text {
    property string heading
    text: heading.toUpperCase()
    textFormat: Text.PlainText
    color: Theme.muted
    font.pixelSize: 11 * AppFrame.textScale
    font.weight: Font.Bold
    font.letterSpacing: 0.6
}
