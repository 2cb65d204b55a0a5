// The login screen: the browser sign-in with the maker's identity
// provider and, behind "Server settings", the server address and (on a
// development server that allows it) a test account.
import QtQuick
import App
import QtQuick.Controls.Basic

Rectangle {
    id: page
    objectName: "loginScreen"
    property RootController root: null
    readonly property alias login: loginController
    color: Theme.chat

    LoginController {
        id: loginController
        root: page.root
    }

    // A notice the root left (a sign-out, a failed restore) shows once,
    // right after the page is first drawn.
    function showNotice() {
        if (!Ui.mounted(page) || !page.root)
            return
        const notice = page.root.takeMessage()
        if (notice !== "")
            Ui.toast(page, notice)
    }
    Component.onCompleted: Qt.callLater(showNotice)

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 64)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            width: Math.min(400, page.width - 48)
            x: (page.width - width) / 2
            y: Math.max(32, (parent.height - implicitHeight) / 2)
            spacing: 14

            AppMark {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 84
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Veyra"
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 32 * AppFrame.textScale
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Encrypted chat for your people"
                textFormat: Text.PlainText
                color: Theme.muted
                wrapMode: Text.Wrap
                font.pixelSize: 15 * AppFrame.textScale
            }
            Item { width: 1; height: 8 }
            RootButton {
                objectName: "orvekSignInButton"
                width: parent.width
                height: 52
                text: "Sign in with ORVEK Industries"
                iconName: "login"
                busy: loginController.busy
                enabled: loginController.signInEnabled
                onClicked: loginController.signInWithOrvek()
            }
            Text {
                objectName: "providerNotice"
                visible: loginController.providerMissing
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "This server isn't set up for ORVEK Industries sign-in yet."
                textFormat: Text.PlainText
                color: Theme.muted
                wrapMode: Text.Wrap
                font.pixelSize: 13 * AppFrame.textScale
            }
            Text {
                objectName: "loginError"
                visible: loginController.error !== ""
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: loginController.error
                textFormat: Text.PlainText
                color: Theme.theme.error
                wrapMode: Text.Wrap
                font.pixelSize: 13 * AppFrame.textScale
            }
            RootButton {
                objectName: "serverSettingsButton"
                anchors.horizontalCenter: parent.horizontalCenter
                kind: "text"
                text: loginController.settingsShown ? "Hide server settings" : "Server settings"
                onClicked: loginController.settingsShown = !loginController.settingsShown
            }
            Column {
                objectName: "serverSettings"
                visible: loginController.settingsShown
                width: parent.width
                spacing: 14

                LabeledField {
                    objectName: "serverAddressField"
                    width: parent.width
                    label: "Server address"
                    helpText: "Change only to use a test server, e.g. http://127.0.0.1:8090"
                    text: loginController.serverAddress
                    field.onTextChanged: loginController.serverAddress = field.text
                    onAccepted: loginController.checkServer()
                }
                Column {
                    objectName: "testAccount"
                    visible: loginController.testAccountShown
                    width: parent.width
                    spacing: 8
                    Text {
                        width: parent.width
                        text: "Development server: test account without Orvek sign-in"
                        textFormat: Text.PlainText
                        color: Theme.muted
                        wrapMode: Text.Wrap
                        font.pixelSize: 12 * AppFrame.textScale
                    }
                    Row {
                        width: parent.width
                        spacing: 10
                        LabeledField {
                            id: testUser
                            objectName: "testUserField"
                            width: parent.width - createButton.width - parent.spacing
                            label: "Test username"
                            text: loginController.testUser
                            field.onTextChanged: loginController.testUser = field.text
                            onAccepted: if (!loginController.busy) loginController.createTestAccount()
                        }
                        RootButton {
                            id: createButton
                            objectName: "createTestAccountButton"
                            anchors.bottom: parent.bottom
                            kind: "outlined"
                            text: "Create"
                            enabled: !loginController.busy
                            onClicked: loginController.createTestAccount()
                        }
                    }
                }
            }
        }
    }
}
