// A message's link card: the site, the title and the description the
// sender's composer found, then the page's picture, on a raised card with
// an accent bar. A tap opens the address in the browser (a valid http or
// https address only). The picture comes with the message; it is decoded at
// the card's size, and one that cannot be decoded shows nothing.
import QtQuick
import App

Rectangle {
    id: view
    property var card
    readonly property bool hasPicture: picture.ready
    objectName: "linkCardView"
    implicitHeight: column.implicitHeight + 24 + (hasPicture ? pictureBox.height + 10 : 0)
    height: implicitHeight
    radius: 12
    color: Theme.raised
    clip: true

    LinkCardModel {
        id: model
        card: view.card ? view.card : ({})
    }

    Rectangle {
        width: 3
        height: parent.height
        color: Theme.accent
    }
    Column {
        id: column
        x: 15
        y: 12
        width: view.width - 27
        spacing: 3
        Text {
            objectName: "linkSite"
            visible: text.length > 0
            width: parent.width
            text: model.site
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.faint
            font.pixelSize: 12 * AppFrame.textScale
        }
        Text {
            objectName: "linkTitle"
            visible: text.length > 0
            width: parent.width
            text: model.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2
            color: Theme.accent
            font.pixelSize: 14.5 * AppFrame.textScale
            font.weight: Font.Bold
        }
        Text {
            objectName: "linkDescription"
            visible: text.length > 0
            width: parent.width
            text: model.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 3
            color: Theme.muted
            font.pixelSize: 13 * AppFrame.textScale
        }
    }
    Item {
        id: pictureBox
        objectName: "linkPicture"
        visible: view.hasPicture
        x: 3
        y: column.y + column.implicitHeight + 10
        width: view.width - 3
        height: model.pictureHeight(width, picture.declaredSize)
        MediaPicture {
            id: picture
            anchors.fill: parent
            embedded: model.picture
            fillMode: Image.PreserveAspectCrop
        }
    }
    activeFocusOnTab: true
    Accessible.role: Accessible.Link
    Accessible.name: model.title.length > 0 ? model.title : model.url
    Accessible.onPressAction: model.open()
    Keys.onReturnPressed: model.open()
    Keys.onEnterPressed: model.open()
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: model.open()
    }
    FocusRing {}
}
