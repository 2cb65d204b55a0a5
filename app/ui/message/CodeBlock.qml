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

    function copyCode() {
        MessageFormat.copyCode(code)
        Ui.toast(block, "Code copied")
    }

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
        // The compact copy button over the text's top right corner.
        Item {
            id: copy
            objectName: "codeCopy"
            readonly property string tip: "Copy code"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 4
            width: 24
            height: 24
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: tip
            Accessible.onPressAction: block.copyCode()
            Keys.onReturnPressed: block.copyCode()
            Keys.onEnterPressed: block.copyCode()
            Keys.onSpacePressed: block.copyCode()
            Rectangle {
                anchors.fill: parent
                radius: 6
                color: Theme.hover
                visible: copyArea.containsMouse
            }
            Icon {
                anchors.centerIn: parent
                name: "copy"
                size: 16
                color: Theme.faint
            }
            MouseArea {
                id: copyArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: block.copyCode()
            }
            PlainToolTip {
                shown: copyArea.containsMouse
                text: copy.tip
            }
            FocusRing {}
        }
    }
}
