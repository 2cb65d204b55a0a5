// The first-run setup: a header with "Skip setup", the step dots, four
// pages side by side (look, profile, backup, friends) and the footer with
// "Back" and "Next" / "Let's go". Every choice is stored as it is made;
// finishing stores "setupDone", and the root moves on.
import QtQuick
import QtQuick.Controls.Basic
import QtQml.Models
import App

Rectangle {
    id: page
    objectName: "setupFlow"
    property var state
    // Run after "setupDone" is stored (the root rebuilds).
    property var done
    color: Theme.chat

    SetupFlowModel {
        id: flow
        state: page.state
    }
    AppearanceModel {
        id: look
        state: page.state
        builtInOnly: true
    }

    function finish() {
        flow.finish()
        if (page.done)
            page.done()
    }

    Item {
        id: frame
        width: Math.min(620, page.width)
        height: page.height
        anchors.horizontalCenter: parent.horizontalCenter

        Item {
            id: header
            x: 24
            y: 16
            width: parent.width - 48
            height: 44
            AppMark {
                id: mark
                size: 30
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                anchors.left: mark.right
                anchors.leftMargin: 10
                anchors.right: skip.left
                anchors.verticalCenter: parent.verticalCenter
                text: "Welcome to Veyra"
                textFormat: Text.PlainText
                color: Theme.text
                elide: Text.ElideRight
                font.pixelSize: 18 * AppFrame.textScale
                font.weight: Font.ExtraBold
            }
            RootButton {
                id: skip
                objectName: "setupSkipButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                kind: "text"
                text: "Skip setup"
                implicitHeight: 36
                onClicked: page.finish()
            }
        }

        Row {
            id: dots
            anchors.top: header.bottom
            anchors.topMargin: 10
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            Repeater {
                model: flow.steps
                Rectangle {
                    objectName: "setupDot_" + index
                    height: 8
                    radius: 4
                    width: index === flow.page ? 22 : 8
                    color: index <= flow.page ? Theme.accent : Theme.border
                    Behavior on width { NumberAnimation { duration: 250 } }
                    Behavior on color { ColorAnimation { duration: 250 } }
                }
            }
        }

        ListView {
            id: pages
            objectName: "setupPages"
            anchors.top: dots.bottom
            anchors.topMargin: 8
            anchors.bottom: footer.top
            width: parent.width
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            highlightMoveDuration: 320
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            interactive: true
            model: ObjectModel {
                SetupPage {
                    width: pages.width
                    height: pages.height
                    SetupTitle {
                        width: parent.width
                        icon: "palette"
                        title: "Pick your look"
                        subtitle: "You can change this any time in You → Appearance."
                    }
                    Flow {
                        width: parent.width
                        spacing: 10
                        Repeater {
                            model: look.themes
                            ThemeCard {
                                required property var modelData
                                palette: modelData
                                selected: modelData.name === look.selectedTheme
                                onClicked: look.chooseTheme(modelData.name)
                            }
                        }
                    }
                    Text {
                        text: "Accent colour"
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 16 * AppFrame.textScale
                        font.weight: Font.Bold
                    }
                    Flow {
                        width: parent.width
                        spacing: 6
                        AccentSwatch {
                            objectName: "accentSwatch_0"
                            selected: look.accentIndex === 0
                            onClicked: look.chooseAccent(0)
                        }
                        Repeater {
                            model: look.accents
                            AccentSwatch {
                                required property var modelData
                                required property int index
                                objectName: "accentSwatch_" + (index + 1)
                                swatchColor: modelData
                                selected: look.accentIndex === index + 1
                                onClicked: look.chooseAccent(index + 1)
                            }
                        }
                    }
                }
                SetupPage {
                    width: pages.width
                    height: pages.height
                    SetupTitle {
                        width: parent.width
                        icon: "person"
                        title: "Make it yours"
                        subtitle: "Add a picture, a status and a banner so friends know it's you."
                    }
                    Rectangle {
                        width: parent.width
                        height: 96
                        radius: 16
                        color: Theme.raised
                        border.color: Theme.border
                        UserAvatar {
                            id: avatar
                            x: 16
                            anchors.verticalCenter: parent.verticalCenter
                            state: page.state
                            userId: page.state ? page.state.myId : undefined
                            size: 64
                            showStatus: true
                        }
                        Column {
                            anchors.left: avatar.right
                            anchors.leftMargin: 14
                            anchors.right: editButton.left
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            Text {
                                objectName: "setupProfileName"
                                width: parent.width
                                text: flow.displayName
                                textFormat: Text.PlainText
                                color: Theme.text
                                elide: Text.ElideRight
                                font.pixelSize: 18 * AppFrame.textScale
                                font.weight: Font.ExtraBold
                            }
                            Text {
                                width: parent.width
                                visible: text.length > 0
                                text: flow.statusLine
                                textFormat: Text.PlainText
                                color: Theme.muted
                                elide: Text.ElideRight
                                font.pixelSize: 13 * AppFrame.textScale
                            }
                        }
                        RootButton {
                            id: editButton
                            objectName: "setupEditProfile"
                            anchors.right: parent.right
                            anchors.rightMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            kind: "outlined"
                            implicitHeight: 38
                            text: "Edit profile"
                            onClicked: {
                                const editor = Screens.showProfileEditor(page, page.state, null)
                                if (editor)
                                    editor.closed.connect(function() { if (Ui.mounted(page)) flow.refreshMe() })
                            }
                        }
                    }
                }
                SetupPage {
                    width: pages.width
                    height: pages.height
                    SetupTitle {
                        width: parent.width
                        icon: "lock"
                        title: "Keep your messages safe"
                        subtitle: "Your messages are locked with keys only your devices have. A backup lets you sign in on a new phone or PC and still read them, using a recovery code only you know."
                    }
                    SetupActionTile {
                        objectName: "setupBackupTile"
                        width: parent.width
                        iconName: "key"
                        done: flow.backupOn
                        text: flow.backupOn ? "Backup is on" : "Turn on backup"
                        onClicked: Screens.showBackupSettings(page, page.state)
                    }
                }
                SetupPage {
                    width: pages.width
                    height: pages.height
                    SetupTitle {
                        width: parent.width
                        icon: "people"
                        title: "Find your friends"
                        subtitle: "Add people by username, or show them your QR code."
                    }
                    Item {
                        width: parent.width
                        height: friendField.implicitHeight
                        TextField {
                            id: friendField
                            objectName: "setupFriendField"
                            Accessible.name: "Username"
                            anchors.left: parent.left
                            anchors.right: addButton.left
                            anchors.rightMargin: 8
                            leftPadding: 30
                            rightPadding: 12
                            topPadding: 11
                            bottomPadding: 11
                            color: Theme.text
                            selectionColor: Theme.accent
                            selectedTextColor: "white"
                            font.pixelSize: 15 * AppFrame.textScale
                            FieldHint { text: "Username" }
                            background: Rectangle {
                                implicitHeight: 44
                                radius: 10
                                color: Theme.input
                                border.width: friendField.activeFocus ? 1.5 : 1
                                border.color: friendField.activeFocus ? Theme.accent : Theme.border
                                Text {
                                    x: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "@"
                                    textFormat: Text.PlainText
                                    color: Theme.muted
                                    font.pixelSize: 15 * AppFrame.textScale
                                }
                            }
                            onAccepted: flow.addFriend(text)
                            Connections {
                                target: flow
                                function onFriendAdded() { friendField.clear() }
                            }
                        }
                        RootButton {
                            id: addButton
                            objectName: "setupAddFriend"
                            anchors.right: parent.right
                            anchors.verticalCenter: friendField.verticalCenter
                            text: "Add"
                            enabled: !flow.friendBusy
                            busy: flow.friendBusy
                            onClicked: flow.addFriend(friendField.text)
                        }
                    }
                    Text {
                        objectName: "setupFriendMessage"
                        width: parent.width
                        visible: text.length > 0
                        text: flow.friendMessage
                        textFormat: Text.PlainText
                        color: Theme.muted
                        wrapMode: Text.Wrap
                        font.pixelSize: 14 * AppFrame.textScale
                    }
                    SetupActionTile {
                        objectName: "setupQrTile"
                        width: parent.width
                        iconName: "qr"
                        text: "Show my friend QR code"
                        onClicked: Screens.showMyQr(page, page.state)
                    }
                }
            }
            onCurrentIndexChanged: flow.page = currentIndex
        }

        Item {
            id: footer
            x: 24
            width: parent.width - 48
            height: 64
            anchors.bottom: parent.bottom
            RootButton {
                objectName: "setupBackButton"
                visible: flow.showsBack
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                kind: "text"
                text: "Back"
                onClicked: pages.currentIndex = Math.max(0, pages.currentIndex - 1)
            }
            RootButton {
                objectName: "setupNextButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: flow.primaryLabel
                onClicked: {
                    if (flow.isLast)
                        page.finish()
                    else
                        pages.currentIndex = pages.currentIndex + 1
                }
            }
        }
    }
}
