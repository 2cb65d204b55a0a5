// The app's logo, size × size.
import QtQuick
import App

Item {
    id: mark
    property real size: 30
    implicitWidth: size
    implicitHeight: size
    Image {
        anchors.fill: parent
        source: "assets/logo.png"
        sourceSize.width: mark.size * 2
        sourceSize.height: mark.size * 2
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
    }
}
