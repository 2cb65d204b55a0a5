// A picture loaded by its media reference ("media:<id>"), the placeholder
// until its bytes are there.
import QtQuick

Item {
    property var state
    property var reference
    property Component placeholder
    property int fillMode: Image.PreserveAspectCrop
    Loader { anchors.fill: parent; sourceComponent: parent.placeholder }
}
