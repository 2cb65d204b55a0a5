// The root screen: restores the session and routes to login or the
// signed-in screens.
import QtQuick

Item {
    objectName: "messengerRoot"
}
