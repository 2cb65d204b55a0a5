// A server's custom emoji by its ":name:" text: the emoji's picture from the
// server's media in a square of `size`, with ":name:" as its tooltip; the
// text itself when there is no record. The picture is empty while it loads
// and when it cannot be had.
import QtQuick
import App

Item {
    id: emoji
    property var state
    property var serverId
    // The emoji's record ({name, media}); none shows the text.
    property var record: null
    property string text
    property real size: 18
    readonly property bool pictured: record !== null && record !== undefined
                                     && typeof record.media === "string" && record.media.length > 0
    objectName: "customEmoji"
    implicitWidth: pictured ? size : label.implicitWidth
    implicitHeight: pictured ? size : Math.max(size, label.implicitHeight)
    width: implicitWidth
    height: implicitHeight
    Accessible.role: Accessible.Graphic
    Accessible.name: text

    Text {
        id: label
        visible: !emoji.pictured
        anchors.verticalCenter: parent.verticalCenter
        text: emoji.text
        textFormat: Text.PlainText
        color: Theme.text
        font.pixelSize: 13 * AppFrame.textScale
    }
    MediaImage {
        objectName: "customEmojiPicture"
        visible: emoji.pictured
        anchors.fill: parent
        state: emoji.state
        reference: emoji.pictured ? emoji.record.media : ""
        fillMode: Image.PreserveAspectFit
        placeholder: Component { Item {} }
    }
    HoverHandler {
        id: hover
        enabled: emoji.pictured
    }
    PlainToolTip {
        shown: hover.hovered && emoji.pictured
        text: emoji.pictured ? ":" + emoji.record.name + ":" : ""
    }
}
