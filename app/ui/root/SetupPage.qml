// One page of the setup: its content in a column that scrolls inside a
// 24-pixel margin.
import QtQuick
import QtQuick.Controls.Basic

Flickable {
    id: flick
    default property alias content: column.data
    contentWidth: width
    contentHeight: column.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    Column {
        id: column
        x: 24
        y: 24
        width: flick.width - 48
        spacing: 18
    }
}
