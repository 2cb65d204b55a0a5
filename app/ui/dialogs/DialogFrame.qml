// The frame of every shared dialog: modal, centred over the window, in the
// palette's dialog colours, with its title as the heading. A dialog calls
// `finish(value)` to close with a result; closing any other way (Escape, a
// press outside, "Cancel") leaves `answered` false.
import QtQuick
import QtQuick.Controls.Basic
import App

Dialog {
    id: frame
    property bool answered: false
    property var answer
    function finish(value) {
        answer = value
        answered = true
        close()
    }
    modal: true
    focus: true
    anchors.centerIn: parent
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 22
    topPadding: 6
    width: Math.min(implicitWidth, parent ? parent.width - 32 : implicitWidth)
    background: Rectangle {
        color: Theme.theme.dialogBackground
        radius: Theme.theme.dialogRadius
        border.color: Theme.border
    }
    header: Text {
        text: frame.title
        textFormat: Text.PlainText
        color: Theme.text
        font.pixelSize: 20 * AppFrame.textScale
        font.weight: Font.Bold
        elide: Text.ElideRight
        padding: 22
        bottomPadding: 10
    }
}
