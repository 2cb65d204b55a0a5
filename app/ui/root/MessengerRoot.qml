// The root screen: restores the saved session, then shows the progress
// page, the signed-in screens behind the app lock, the failure page or the
// login screen, as its controller decides. Every theme change builds the
// screens below it afresh; the controller (the session, its flags) stays.
import QtQuick
import App

Item {
    id: messengerRoot
    objectName: "messengerRoot"
    property alias services: rootController.services
    readonly property alias controller: rootController

    RootController {
        id: rootController
        // The window's state (shown, minimised, active) decides when the
        // app is in the background.
        window: messengerRoot.Window.window
    }

    Binding {
        target: AppFrame
        property: "textScale"
        value: rootController.textScale
    }

    Repeater {
        // A new model on every theme revision re-creates the page.
        model: [Theme.revision]
        delegate: Loader {
            width: messengerRoot.width
            height: messengerRoot.height
            sourceComponent: {
                switch (rootController.page) {
                case "loading": return loadingPage
                case "signedIn": return signedInPage
                case "failed": return failurePage
                default: return loginPage
                }
            }
        }
    }

    Component {
        id: loadingPage
        LoadingPage {}
    }
    Component {
        id: signedInPage
        LockGate {
            state: rootController.state
            root: rootController
            signOut: rootController.signOutNow
            SignedInView {
                anchors.fill: parent
                controller: rootController
            }
        }
    }
    Component {
        id: failurePage
        FailurePage { controller: rootController }
    }
    Component {
        id: loginPage
        LoginScreen { root: rootController }
    }
}
