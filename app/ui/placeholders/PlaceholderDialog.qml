// A dialog for a screen that is not available in this build yet.
import QtQuick
import App
import QtQuick.Controls.Basic

Dialog {
    id: dialog
    objectName: "placeholderDialog"
    property string screenTitle
    modal: true
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 32 : 420)
    background: Rectangle { color: Theme.chat; radius: 14; border.color: Theme.border }
    contentItem: Placeholder { title: dialog.screenTitle; implicitHeight: 140 }
    footer: DialogButtonBox {
        background: null
        Button { text: "Close"; Accessible.name: text; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
    }
}
