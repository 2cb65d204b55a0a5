// The app's logo.
import QtQuick

Item {
    property real size: 30
    implicitWidth: size
    implicitHeight: size
}
