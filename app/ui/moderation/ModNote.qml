// The paragraph under a moderation title, in the muted colour.
import QtQuick
import App

Text {
    textFormat: Text.PlainText
    color: Theme.muted
    font.pixelSize: 14 * AppFrame.textScale
    wrapMode: Text.Wrap
}
