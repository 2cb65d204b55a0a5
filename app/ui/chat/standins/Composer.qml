// Stands in for the composer in this branch's tests: one field whose Enter
// sends its text to the conversation.
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: composer
    property var state
    property var channel
    property var peer
    property var serverId
    property string threadRoot
    property bool canPost: true
    property string hint
    signal sent()
    function startReply(item) { model.replyTo(item); field.forceActiveFocus() }
    function startEdit(item) { field.text = model.edit(item); field.forceActiveFocus() }
    function focusField() { field.forceActiveFocus() }
    objectName: "composer"
    implicitHeight: 64
    color: "transparent"

    ComposerModel {
        id: model
        state: composer.state ? composer.state : null
        channelId: composer.channel ? composer.channel.id : undefined
        dmPeer: composer.peer
        serverId: composer.serverId
        threadRoot: composer.threadRoot.length > 0 ? composer.threadRoot : undefined
    }
    function send() {
        const text = field.text
        if (text.trim().length === 0)
            return
        field.text = ""
        const call = model.send(text)
        call.succeeded.connect(function() { if (Ui.mounted(composer)) composer.sent() })
    }

    TextField {
        id: field
        objectName: "composerField"
        anchors.fill: parent
        anchors.margins: 12
        anchors.topMargin: 4
        placeholderText: composer.hint
        placeholderTextColor: Theme.faint
        color: Theme.text
        font.pixelSize: 15 * AppFrame.textScale
        leftPadding: 14
        onAccepted: composer.send()
        background: Rectangle {
            radius: 10
            color: Theme.input
            border.color: Theme.border
        }
    }
    Item {
        objectName: "composerSend"
        anchors.right: field.right
        width: 40
        height: field.height
        MouseArea { anchors.fill: parent; onClicked: composer.send() }
    }
}
