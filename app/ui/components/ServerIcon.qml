// A server's icon: in the rail form with its selection bar, or square.
import QtQuick

Item {
    property var state
    property var server
    property bool selected: false
    property string tooltip
    property bool square: false
    signal tapped()
    implicitWidth: 48
    implicitHeight: 48
}
