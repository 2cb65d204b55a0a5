import QtQuick
import QtTest
import App

// Notices show the friendly text of what they are given, one at a time, in
// the order asked for.
TestCase {
    id: testCase
    name: "ComponentsToast"
    width: 400
    height: 300
    when: windowShown

    Component {
        id: hostComponent
        ToastHost { duration: 60 }
    }

    property var previousHost: null
    function init() { previousHost = Ui.toastHost }
    function cleanup() { Ui.toastHost = previousHost }

    function test_toastsQueueAndShowTheFriendlyText() {
        // Shown in the window itself (the test case is not a visible item).
        const host = createTemporaryObject(hostComponent, testCase.Window.window.contentItem)
        Ui.toastHost = host
        const label = findChild(host, "toastText")
        const strip = findChild(host, "toast")
        compare(strip.visible, false)

        Ui.toast(testCase, "TrevinException(server: not a member of this server)")
        Ui.toast(testCase, "copied\nsecond line")
        Ui.toast(testCase, new Error("connection: closed"))
        compare(strip.visible, true)
        compare(label.text, "Not a member of this server")
        // Each notice gives way to the next once its time is up.
        tryCompare(label, "text", "Copied", 2000)
        tryCompare(label, "text", "Closed", 2000)
        tryCompare(strip, "visible", false, 2000)
        // An empty notice still says something.
        Ui.toast(testCase, "")
        compare(label.text, "Something went wrong")
    }

    function test_labels() {
        compare(Ui.timeLabel(0), "")
        const now = new Date()
        const today = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 9, 5)
        compare(Ui.timeLabel(today.getTime()), "Today at 09:05")
        compare(Ui.dayLabel(new Date(2025, 0, 1, 12, 0).getTime()), "1 January 2025")
    }
}
