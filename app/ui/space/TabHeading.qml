// A heading of a space settings tab: the title (large) or, small, a muted label
// in capitals over a box.
import QtQuick
import App

Text {
    property bool small: false
    textFormat: Text.PlainText
    color: small ? Theme.muted : Theme.text
    font.pixelSize: (small ? 11 : 20) * AppFrame.textScale
    font.weight: small ? Font.ExtraBold : Font.Bold
    font.letterSpacing: small ? 0.6 : 0
    elide: Text.ElideRight
    Accessible.role: Accessible.Heading
}
