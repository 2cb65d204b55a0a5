// Picking and uploading one attachment: the desktop's file dialog (for a
// photo limited to pictures), then the upload; `done(attachment, error)`
// is called once, with undefined for both when the user cancelled. A
// nonzero `uploadId` (from an UploadList) has the upload report its
// progress under it. Tests
// answer in place of the dialog through Screens.filePickerHook.
import QtQuick
import QtQuick.Dialogs
import App

Item {
    id: run
    property var state
    property bool photo: false
    property real uploadId: 0
    property var done
    property bool _told: false

    function start() {
        const hook = Screens.filePickerHook
        if (hook) {
            hook(run.photo, function(url) { run._picked(url) })
            return
        }
        dialog.open()
    }
    function _tell(attachment, error) {
        if (run._told)
            return
        run._told = true
        if (run.done)
            run.done(attachment, error)
        run.destroy()
    }
    function _picked(url) {
        if (url === undefined || url === null || String(url).length === 0) {
            run._tell(undefined, undefined)
            return
        }
        const call = actions.upload(url, run.uploadId)
        call.succeeded.connect(function(attachment) { run._tell(attachment, undefined) })
        call.failed.connect(function(error) { run._tell(undefined, error) })
    }

    AttachmentActions {
        id: actions
        state: run.state
    }
    FileDialog {
        id: dialog
        title: run.photo ? "Choose a photo" : "Choose a file"
        currentFolder: AttachText.startFolder(run.photo)
        nameFilters: run.photo ? ["Pictures (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"] : ["All files (*)"]
        onAccepted: run._picked(selectedFile)
        onRejected: run._picked(undefined)
    }
}
