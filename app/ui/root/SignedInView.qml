// What the signed-in page shows, as the root decides: the banned page, the
// home screen under the call overlay, the first-run setup or the keys
// screen. Only a change of that choice builds another screen.
import QtQuick
import App

Loader {
    id: view
    objectName: "signedInView"
    property var controller

    sourceComponent: {
        switch (controller ? controller.view : "") {
        case "banned": return banned
        case "setup": return setup
        case "keys": return keys
        default: return home
        }
    }

    Component {
        id: banned
        BannedScreen {
            banText: view.controller.banText
            signOut: view.controller.signOutNow
        }
    }
    Component {
        id: home
        CallOverlay {
            state: view.controller.state
            HomeScreen {
                anchors.fill: parent
                state: view.controller.state
            }
        }
    }
    Component {
        id: setup
        SetupFlow {
            state: view.controller.state
            // Storing "setupDone" already moves the root on.
            done: function() {}
        }
    }
    Component {
        id: keys
        KeysScreen {
            state: view.controller.state
            signOut: view.controller.signOutNow
        }
    }
}
