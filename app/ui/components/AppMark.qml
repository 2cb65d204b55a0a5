// The app's logo, size × size.
import QtQuick
import App

Image {
    property real size: 30
    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    source: "assets/logo.png"
    sourceSize.width: size * 2
    sourceSize.height: size * 2
    fillMode: Image.PreserveAspectFit
    smooth: true
    mipmap: true
}
