// A moment on the viewer's card: its picture shown whole in the middle and
// its text, alone in the middle in large type, or at the foot on a dark
// box over the picture.
import QtQuick
import App

Item {
    id: body
    property var state
    property var item: ({})
    readonly property var picture: item && item.picture ? item.picture : null
    readonly property string text: item && item.text ? item.text : ""
    readonly property size box: picture
        ? SocialText.fittedPicture(picture.w, picture.h, Math.max(1, width - 24), Math.max(1, height - 24))
        : Qt.size(0, 0)

    AttachmentView {
        visible: body.picture !== null
        anchors.centerIn: parent
        width: body.box.width
        height: body.box.height
        state: body.state
        attachment: body.picture
    }
    Text {
        objectName: "momentText"
        visible: body.text.length > 0 && body.picture === null
        anchors.centerIn: parent
        width: parent.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: body.text
        textFormat: Text.PlainText
        color: "white"
        lineHeight: 1.3
        font.pixelSize: 26
        font.weight: Font.Bold
    }
    Rectangle {
        visible: body.text.length > 0 && body.picture !== null
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        height: caption.implicitHeight + 24
        radius: 16
        color: Qt.rgba(0, 0, 0, 0.54)
        Text {
            id: caption
            anchors.centerIn: parent
            width: parent.width - 24
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: body.text
            textFormat: Text.PlainText
            color: "white"
            lineHeight: 1.3
            font.pixelSize: 16
            font.weight: Font.Bold
        }
    }
}
