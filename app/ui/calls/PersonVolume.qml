// The volume of one person of the call.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import App

DialogFrame {
    id: dialog
    objectName: "personVolume"
    property var state
    property var user
    readonly property var calls: state ? state.calls : null
    // The value read again on every change of the calls.
    property real value: 1
    function reread() { value = calls && user !== undefined ? calls.userVolume(user) : 1 }
    Component.onCompleted: reread()
    Connections {
        target: dialog.calls
        function onChanged() { dialog.reread() }
    }
    title: "Volume for " + (state && user !== undefined ? state.handleOf(user) : "")

    AudioSettingsModel { id: format }

    contentItem: CallVolumeRow {
        implicitWidth: 360
        value: dialog.value
        valueText: format.percent(dialog.value)
        onMoved: function(value) { dialog.calls.setUserVolume(dialog.user, value) }
    }
    footer: Item {
        implicitHeight: done.implicitHeight + 22
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 22
            spacing: 8
            DialogButton {
                objectName: "personVolumeReset"
                text: "Reset"
                onClicked: dialog.calls.setUserVolume(dialog.user, 1.0)
            }
            DialogButton {
                id: done
                objectName: "personVolumeDone"
                text: "Done"
                filled: true
                onClicked: dialog.close()
            }
        }
    }
}
