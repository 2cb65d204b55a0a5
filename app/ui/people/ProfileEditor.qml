// My profile: everywhere, and, opened for a server, how I look there. In a
// wide window a dialog of 520 by 640, in a narrow one a full-screen page.
// Nothing is stored before "Save" except the pictures, uploaded as they are
// chosen.
import QtQuick
import QtQuick.Controls.Basic
import App

Popup {
    id: editor
    objectName: "profileEditor"
    property var state
    property var serverId
    property bool wide: true
    property int page: 0
    modal: true
    dim: true
    focus: true
    closePolicy: wide ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.CloseOnEscape
    padding: 0
    width: wide ? Math.min(520, parent ? parent.width - 32 : 520) : (parent ? parent.width : 520)
    height: wide ? Math.min(640, parent ? parent.height - 32 : 640) : (parent ? parent.height : 640)
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    ProfileEditorModel {
        id: form
        state: editor.state ? editor.state : null
        serverId: editor.serverId
    }
    readonly property alias form: form

    function report(call, done) {
        if (!call)
            return
        call.succeeded.connect(function() {
            if (done && Ui.mounted(bar))
                done()
        })
        call.failed.connect(function(error) {
            if (Ui.mounted(bar))
                Ui.toast(editor, error)
        })
    }
    function save() { report(form.save(), function() { editor.close() }) }
    function pick(which) { report(form.choosePicture(which)) }
    function pickEmoji() {
        Screens.pickEmoji(bar, editor.state, null, function(emoji) {
            if (emoji !== undefined && emoji !== null && Ui.mounted(bar))
                form.chooseEmoji(String(emoji))
        })
    }

    background: Rectangle {
        color: Theme.chat
        radius: editor.wide ? 16 : 0
        border.width: editor.wide ? 1 : 0
        border.color: Theme.border
    }

    component Field: Column {
        id: field
        property string label
        property string hint
        property alias text: input.text
        property int maximumLength: 32767
        property alias objectNameOfField: input.objectName
        spacing: 6
        Text {
            text: field.label
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 12 * AppFrame.textScale
            font.weight: Font.Bold
        }
        TextField {
            id: input
            width: parent.width
            Accessible.name: field.label
            maximumLength: field.maximumLength
            color: Theme.text
            selectionColor: Theme.accent
            selectedTextColor: "white"
            font.pixelSize: 15 * AppFrame.textScale
            FieldHint { text: field.hint }
            background: Rectangle {
                implicitHeight: 42
                radius: 10
                color: Theme.input
                border.width: input.activeFocus ? 1.5 : 1
                border.color: input.activeFocus ? Theme.accent : Theme.border
            }
        }
    }
    component Area: Column {
        id: area
        property string label
        property alias text: input.text
        property int maximumLength: 190
        property int minLines: 3
        property int maxLines: 5
        property alias objectNameOfField: input.objectName
        spacing: 6
        Text {
            text: area.label
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 12 * AppFrame.textScale
            font.weight: Font.Bold
        }
        TextArea {
            id: input
            width: parent.width
            Accessible.name: area.label
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            color: Theme.text
            selectionColor: Theme.accent
            selectedTextColor: "white"
            font.pixelSize: 15 * AppFrame.textScale
            readonly property real lineHeight: font.pixelSize * 1.4
            height: Math.max(area.minLines * lineHeight, Math.min(area.maxLines * lineHeight, implicitHeight)) + topPadding + bottomPadding
            // Input beyond the limit is refused.
            onTextChanged: if (length > area.maximumLength) remove(area.maximumLength, length)
            background: Rectangle {
                radius: 10
                color: Theme.input
                border.width: input.activeFocus ? 1.5 : 1
                border.color: input.activeFocus ? Theme.accent : Theme.border
            }
        }
    }
    component PicturePicker: Row {
        id: picker
        property string which
        property string reference
        property string initial
        property var state
        property color tileColor
        property bool busy: false
        signal change()
        signal remove()
        spacing: 14
        Item {
            width: 88
            height: 88
            MediaImage {
                anchors.fill: parent
                state: picker.state
                reference: picker.reference
                radius: 44
                placeholder: Component {
                    Rectangle {
                        radius: 44
                        color: picker.tileColor
                        Text {
                            objectName: "pictureInitial_" + picker.which
                            anchors.centerIn: parent
                            text: picker.initial
                            textFormat: Text.PlainText
                            color: "white"
                            font.pixelSize: 36
                            font.weight: Font.ExtraBold
                        }
                    }
                }
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            DialogButton {
                objectName: "changePicture_" + picker.which
                text: "Change picture"
                enabled: !picker.busy
                onClicked: picker.change()
            }
            DialogButton {
                objectName: "removePicture_" + picker.which
                visible: picker.reference.length > 0
                text: "Remove picture"
                enabled: !picker.busy
                onClicked: picker.remove()
            }
        }
    }

    contentItem: Item {
        Rectangle {
            id: bar
            anchors.left: parent.left
            anchors.right: parent.right
            height: form.hasServer ? 100 : 58
            color: "transparent"
            PeopleIconButton {
                id: closeButton
                objectName: "editorClose"
                visible: !editor.wide
                x: 8
                y: 10
                iconName: "close"
                tip: "Close"
                onClicked: editor.close()
            }
            Text {
                anchors.left: closeButton.visible ? closeButton.right : parent.left
                anchors.leftMargin: closeButton.visible ? 6 : 20
                y: 16
                text: "Your profile"
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 19 * AppFrame.textScale
                font.weight: Font.Bold
            }
            DialogButton {
                id: saveButton
                objectName: "editorSave"
                anchors.right: parent.right
                anchors.rightMargin: 16
                y: 10
                text: "Save"
                filled: true
                enabled: !form.busy
                contentItem: Item {
                    implicitWidth: 44
                    implicitHeight: 20
                    Text {
                        anchors.centerIn: parent
                        visible: !form.busy
                        text: "Save"
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 14 * AppFrame.textScale
                        font.weight: Font.DemiBold
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        visible: form.busy
                        running: visible
                    }
                }
                onClicked: editor.save()
            }
            Row {
                visible: form.hasServer
                x: 16
                y: 58
                spacing: 4
                Repeater {
                    model: ["Everywhere", "This server"]
                    delegate: TabButton {
                        id: tab
                        required property var modelData
                        required property int index
                        objectName: "editorTab_" + index
                        text: modelData
                        Accessible.name: modelData
                        checked: editor.page === index
                        onClicked: editor.page = index
                        leftPadding: 12
                        rightPadding: 12
                        contentItem: Text {
                            text: tab.modelData
                            textFormat: Text.PlainText
                            color: tab.checked ? Theme.text : Theme.muted
                            font.pixelSize: 14 * AppFrame.textScale
                            font.weight: tab.checked ? Font.Bold : Font.DemiBold
                        }
                        background: Rectangle {
                            radius: 8
                            color: tab.checked ? Theme.selected : "transparent"
                        }
                    }
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }
        }

        // Everywhere.
        Flickable {
            id: globalPage
            anchors.top: bar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: editor.page === 0 || !form.hasServer
            contentHeight: globalColumn.implicitHeight + 40
            clip: true
            Column {
                id: globalColumn
                x: 20
                y: 20
                width: globalPage.width - 40
                spacing: 16

                // The banner.
                Item {
                    objectName: "editorBanner"
                    width: parent.width
                    height: Math.round(width / 3)
                    Rectangle {
                        anchors.fill: parent
                        radius: 16
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: form.baseColor }
                            GradientStop { position: 1; color: Qt.tint(form.baseColor, Qt.rgba(1, 1, 1, 0.45)) }
                        }
                    }
                    MediaImage {
                        anchors.fill: parent
                        visible: form.banner.length > 0
                        state: editor.state
                        reference: form.banner
                        radius: 16
                    }
                    Row {
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: 10
                        spacing: 6
                        PeopleIconButton {
                            objectName: "removeBanner"
                            visible: form.banner.length > 0
                            enabled: !form.busy
                            tonal: true
                            iconName: "trash"
                            tip: "Remove banner"
                            onClicked: form.removePicture("banner")
                        }
                        DialogButton {
                            objectName: "pickBanner"
                            text: "Banner"
                            enabled: !form.busy
                            background: Rectangle { radius: 10; color: Theme.input; opacity: 0.92 }
                            onClicked: editor.pick("banner")
                        }
                    }
                }
                PicturePicker {
                    which: "avatar"
                    reference: form.avatar
                    initial: form.initial
                    state: editor.state
                    tileColor: form.idColor
                    busy: form.busy
                    onChange: editor.pick("avatar")
                    onRemove: form.removePicture("avatar")
                }
                Column {
                    width: parent.width
                    spacing: 8
                    Text {
                        text: "Card colour"
                        textFormat: Text.PlainText
                        color: Theme.muted
                        font.pixelSize: 12 * AppFrame.textScale
                    }
                    Flow {
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: form.cardColours
                            delegate: AbstractButton {
                                id: swatch
                                required property int modelData
                                objectName: "swatch_" + modelData
                                width: 28
                                height: 28
                                Accessible.name: modelData === 0 ? "No colour" : "#" + ("000000" + modelData.toString(16)).slice(-6)
                                Accessible.checkable: true
                                Accessible.checked: form.accent === modelData
                                onClicked: form.accent = modelData
                                background: Rectangle {
                                    radius: 14
                                    color: swatch.modelData === 0 ? Theme.input
                                         : Qt.rgba(((swatch.modelData >> 16) & 255) / 255, ((swatch.modelData >> 8) & 255) / 255, (swatch.modelData & 255) / 255, 1)
                                    border.width: form.accent === swatch.modelData ? 2 : (swatch.modelData === 0 ? 1 : 0)
                                    border.color: form.accent === swatch.modelData ? Theme.text : Theme.border
                                    Icon {
                                        anchors.centerIn: parent
                                        visible: swatch.modelData === 0
                                        name: "block"
                                        size: 14
                                        color: Theme.muted
                                    }
                                }
                            }
                        }
                    }
                }
                Field {
                    width: parent.width
                    label: "Display name"
                    objectNameOfField: "editorName"
                    maximumLength: form.nameMax
                    text: form.username
                    onTextChanged: form.username = text
                }
                Column {
                    width: parent.width
                    spacing: 8
                    Text {
                        text: "Activity"
                        textFormat: Text.PlainText
                        color: Theme.muted
                        font.pixelSize: 12 * AppFrame.textScale
                    }
                    Flow {
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: [{value: "online", dot: "online", label: "Online"},
                                    {value: "idle", dot: "idle", label: "Idle"},
                                    {value: "doNotDisturb", dot: "doNotDisturb", label: "Do not disturb"},
                                    {value: "invisible", dot: "offline", label: "Invisible"}]
                            delegate: AbstractButton {
                                id: chip
                                required property var modelData
                                objectName: "presence_" + modelData.value
                                text: modelData.label
                                Accessible.name: modelData.label
                                Accessible.checkable: true
                                Accessible.checked: form.presence === modelData.value
                                onClicked: form.presence = modelData.value
                                leftPadding: 10
                                rightPadding: 12
                                topPadding: 7
                                bottomPadding: 7
                                contentItem: Row {
                                    spacing: 6
                                    StatusDot {
                                        anchors.verticalCenter: parent.verticalCenter
                                        size: 14
                                        status: chip.modelData.dot
                                        ringColor: form.presence === chip.modelData.value ? Theme.selected : Theme.chat
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: chip.modelData.label
                                        textFormat: Text.PlainText
                                        color: form.presence === chip.modelData.value ? Theme.text : Theme.muted
                                        font.pixelSize: 13 * AppFrame.textScale
                                    }
                                }
                                background: Rectangle {
                                    radius: 8
                                    color: form.presence === chip.modelData.value ? Theme.selected : "transparent"
                                    border.width: 1
                                    border.color: form.presence === chip.modelData.value ? Theme.accent : Theme.border
                                }
                            }
                        }
                    }
                }
                Row {
                    width: parent.width
                    spacing: 10
                    PeopleIconButton {
                        id: emojiButton
                        objectName: "statusEmojiButton"
                        anchors.bottom: parent.bottom
                        size: 44
                        tonal: true
                        iconName: form.statusEmoji.length > 0 ? "" : "smile"
                        tip: "Status emoji"
                        onClicked: editor.pickEmoji()
                        Text {
                            anchors.centerIn: parent
                            visible: form.statusEmoji.length > 0
                            text: form.statusEmoji
                            textFormat: Text.PlainText
                            font.pixelSize: 20
                        }
                    }
                    Field {
                        width: parent.width - emojiButton.width - 10
                        label: "Status"
                        hint: "What are you up to?"
                        objectNameOfField: "editorStatus"
                        maximumLength: form.statusMax
                        text: form.status
                        onTextChanged: form.status = text
                    }
                }
                Row {
                    spacing: 10
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Clear after"
                        textFormat: Text.PlainText
                        color: Theme.muted
                        font.pixelSize: 13 * AppFrame.textScale
                    }
                    ComboBox {
                        id: expiry
                        objectName: "editorExpiry"
                        width: 170
                        model: form.expiryChoices
                        textRole: "label"
                        displayText: form.expiryFace
                        Accessible.name: "Clear after"
                        onActivated: function(index) { form.chooseExpiry(form.expiryChoices[index].minutes) }
                        background: Rectangle {
                            implicitHeight: 42
                            radius: 10
                            color: Theme.input
                            border.width: 1
                            border.color: Theme.border
                        }
                        contentItem: Text {
                            leftPadding: 12
                            rightPadding: 30
                            text: expiry.displayText
                            textFormat: Text.PlainText
                            color: Theme.text
                            font.pixelSize: 14 * AppFrame.textScale
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                    }
                    DialogButton {
                        objectName: "clearStatusNow"
                        visible: form.canClearStatus
                        text: "Clear now"
                        onClicked: form.clearStatus()
                    }
                }
                Row {
                    width: parent.width
                    spacing: 10
                    ComboBox {
                        id: kind
                        objectName: "editorActivityKind"
                        anchors.bottom: parent.bottom
                        width: 150
                        model: form.activityKinds
                        textRole: "label"
                        valueRole: "value"
                        Accessible.name: "Activity kind"
                        currentIndex: Math.max(0, indexOfValue(form.activityKind))
                        onActivated: form.activityKind = currentValue
                        background: Rectangle {
                            implicitHeight: 42
                            radius: 10
                            color: Theme.input
                            border.width: 1
                            border.color: Theme.border
                        }
                        contentItem: Text {
                            leftPadding: 12
                            rightPadding: 30
                            text: kind.displayText
                            textFormat: Text.PlainText
                            color: Theme.text
                            font.pixelSize: 14 * AppFrame.textScale
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                    }
                    Field {
                        width: parent.width - kind.width - 10
                        label: "Activity (optional)"
                        hint: "e.g. Minecraft"
                        objectNameOfField: "editorActivity"
                        maximumLength: form.activityMax
                        text: form.activity
                        onTextChanged: form.activity = text
                    }
                }
                Area {
                    width: parent.width
                    label: "About me"
                    objectNameOfField: "editorBio"
                    maximumLength: form.bioMax
                    text: form.bio
                    onTextChanged: form.bio = text
                }
            }
        }

        // This server.
        Flickable {
            id: serverPage
            anchors.top: bar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: form.hasServer && editor.page === 1
            contentHeight: serverColumn.implicitHeight + 40
            clip: true
            Column {
                id: serverColumn
                x: 20
                y: 20
                width: serverPage.width - 40
                spacing: 16
                Text {
                    width: parent.width
                    text: form.serverIntro
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: 14 * AppFrame.textScale
                    wrapMode: Text.Wrap
                }
                PicturePicker {
                    which: "serverAvatar"
                    reference: form.serverAvatar
                    initial: form.serverInitial
                    state: editor.state
                    tileColor: form.idColor
                    busy: form.busy
                    onChange: editor.pick("serverAvatar")
                    onRemove: form.removePicture("serverAvatar")
                }
                Field {
                    width: parent.width
                    label: "Server nickname"
                    objectNameOfField: "editorServerName"
                    maximumLength: form.nameMax
                    text: form.serverName
                    onTextChanged: form.serverName = text
                }
                Field {
                    width: parent.width
                    label: "Server status"
                    objectNameOfField: "editorServerStatus"
                    maximumLength: form.statusMax
                    text: form.serverStatus
                    onTextChanged: form.serverStatus = text
                }
                Area {
                    width: parent.width
                    label: "Server about me"
                    objectNameOfField: "editorServerBio"
                    minLines: 2
                    maxLines: 4
                    maximumLength: form.bioMax
                    text: form.serverBio
                    onTextChanged: form.serverBio = text
                }
            }
        }
    }
}
