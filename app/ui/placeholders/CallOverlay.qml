// The call strip and incoming-call card over the signed-in screens.
import QtQuick
import App

Item {
    property var state
    default property alias content: holder.data
    Item { id: holder; anchors.fill: parent }
}
