// "OVScript": the language guide in selectable monospace, with "Close".
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    objectName: "modGuideDialog"
    property string guide
    title: "OVScript"
    width: Math.min(720, parent ? parent.width - 32 : 720)
    height: Math.min(620, parent ? parent.height - 32 : 620)

    contentItem: Item {
        Flickable {
            id: flick
            anchors.top: parent.top
            anchors.bottom: closeButton.top
            anchors.bottomMargin: 12
            width: parent.width
            contentWidth: guideText.implicitWidth
            contentHeight: guideText.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            TextEdit {
                id: guideText
                objectName: "modGuideText"
                text: dialog.guide
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                color: Theme.text
                selectionColor: Theme.accent
                font.family: "monospace"
                font.pixelSize: 13 * AppFrame.textScale
            }
        }
        DialogButton {
            id: closeButton
            objectName: "modGuideClose"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            text: "Close"
            onClicked: dialog.close()
        }
    }
}
