// A heading of a settings page: 18 pixels, weight 800.
import QtQuick
import App

Text {
    textFormat: Text.PlainText
    color: Theme.text
    wrapMode: Text.Wrap
    font.pixelSize: 18 * AppFrame.textScale
    font.weight: Font.ExtraBold
}
