// The editor of one mod: the title bar with the mod's name, "Delete" (an
// existing mod) and "Save" (only while the text parses), the check's strip,
// and the text. Leaving it any other way drops the edits.
import QtQuick
import QtQuick.Controls.Basic
import App

SettingsPage {
    id: editorPage
    objectName: "modEditorPage"
    property var state
    property int position: -1
    title: editor.title

    ModEditorModel {
        id: editor
        state: editorPage.state
        position: editorPage.position
    }

    actions: [
        AbstractButton {
            id: deleteButton
            objectName: "modDeleteButton"
            visible: editorPage.position >= 0
            Accessible.name: "Delete"
            width: 40
            height: 40
            hoverEnabled: true
            background: Rectangle { radius: 20; color: deleteButton.hovered ? Theme.hover : "transparent" }
            contentItem: Icon { name: "trash"; size: 20; color: Theme.text }
            PlainToolTip { text: "Delete"; shown: deleteButton.hovered }
            onClicked: Dialogs.confirm(editorPage.contentItem, {
                title: "Delete this mod?",
                action: "Delete",
                destructive: true
            }, function(yes) {
                if (yes !== true)
                    return
                editor.remove()
                editorPage.close()
            })
        },
        DialogButton {
            objectName: "modSaveButton"
            text: "Save"
            filled: true
            enabled: editor.parses
            onClicked: if (editor.save()) editorPage.close()
        }
    ]

    Item {
        anchors.fill: parent
        Rectangle {
            id: strip
            width: parent.width
            height: stripText.implicitHeight + 20
            color: editor.parses ? "#1F23A55A" : "#26F2545B"
            Text {
                id: stripText
                objectName: "modEditorStrip"
                x: 16
                width: parent.width - 32
                anchors.verticalCenter: parent.verticalCenter
                text: editor.strip
                textFormat: Text.PlainText
                color: editor.parses ? "#23A55A" : "#F2545B"
                wrapMode: Text.Wrap
                font.pixelSize: 14 * AppFrame.textScale
                font.weight: Font.DemiBold
            }
        }
        Rectangle {
            anchors.top: strip.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            color: Theme.sidebar
            ScrollView {
                anchors.fill: parent
                TextArea {
                    id: area
                    objectName: "modEditorText"
                    Accessible.name: "Mod source"
                    text: editor.text
                    textFormat: TextEdit.PlainText
                    onTextChanged: editor.text = text
                    color: Theme.text
                    selectionColor: Theme.accent
                    selectedTextColor: "white"
                    font.family: "monospace"
                    font.pixelSize: 14 * AppFrame.textScale
                    wrapMode: TextEdit.NoWrap
                    padding: 16
                    background: null
                    Component.onCompleted: forceActiveFocus()
                }
            }
        }
    }
}
