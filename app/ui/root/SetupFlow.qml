// Stand-in for the first-run setup: "Done" records the setup as done, and
// the root then shows the home screen.
import QtQuick
import App

Rectangle {
    id: page
    objectName: "setupFlow"
    property var state
    // Stores "setupDone" as true; the root rebuilds on that change.
    property var done
    color: Theme.chat

    Column {
        anchors.centerIn: parent
        width: Math.min(420, page.width - 48)
        spacing: 14
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Welcome to Veyra"
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 20 * AppFrame.textScale
            font.weight: Font.Bold
        }
        RootButton {
            objectName: "setupDoneButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Done"
            onClicked: if (page.done) page.done()
        }
    }
}
