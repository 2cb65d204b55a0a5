// A fenced code block: the code as selectable monospace text on the
// sidebar colour, long lines scrolling sideways, and a copy button in the
// top right corner that puts the code on the clipboard.
import QtQuick
import App

Item {
    id: block
    property string code
    objectName: "codeBlock"
    implicitWidth: 720
    implicitHeight: box.height + 8

    Rectangle {
        id: box
        y: 4
        width: parent.width
        height: flick.height + 16
        radius: 8
        color: Theme.sidebar
        border.width: 1
        border.color: Theme.border

        Flickable {
            id: flick
            x: 12
            y: 8
            width: box.width - 24 - copy.width
            height: codeText.implicitHeight
            contentWidth: codeText.implicitWidth
            contentHeight: codeText.implicitHeight
            clip: true
            interactive: contentWidth > width
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            TextEdit {
                id: codeText
                objectName: "codeText"
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                text: block.code
                color: Theme.text
                selectionColor: Theme.accent
                font.family: "monospace"
                font.pixelSize: 14 * AppFrame.textScale
            }
        }
        MessageToolButton {
            id: copy
            objectName: "codeCopy"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 2
            width: 28
            height: 28
            tip: "Copy code"
            icon: "copy"
            iconColor: Theme.faint
            onTapped: {
                MessageFormat.copyCode(block.code)
                Ui.toast(block, "Code copied")
            }
        }
    }
}
