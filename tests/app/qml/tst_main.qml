import QtQuick
import QtQuick.Window
import QtTest
import App

// The App module loads from its data folder and its root item is the
// placeholder window, hidden until the host shows it.
TestCase {
    name: "MainWindow"

    Component {
        id: mainComponent
        Main {}
    }

    function test_rootItemIsTheHiddenMainWindow() {
        const window = createTemporaryObject(mainComponent, null)
        verify(window !== null, "Main could not be created")
        verify(window instanceof Window)
        compare(window.objectName, "mainWindow")
        compare(window.title, "Veyra")
        compare(window.visible, false)
        compare(window.width, 1280)
        compare(window.height, 720)
    }
}

