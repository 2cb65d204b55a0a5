// A named icon in one colour (the names are IconGlyph's), `size` square.
import QtQuick
import App

IconGlyph {
    property real size: 20
    color: Theme.muted
    implicitWidth: size
    implicitHeight: size
}
