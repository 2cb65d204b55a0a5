import QtQuick
import QtTest
import App

// The theme controller is the singleton Theme: QML reads the active
// palette's colours, the row tints, the colour by id and the visual theme.
TestCase {
    name: "Theme"

    function test_singletonReadsTheActivePalette() {
        compare(Theme.name, "Airy Dark")
        compare(Theme.dark, true)
        compare(Theme.chat, Qt.color("#1b1e24"))
        compare(Theme.accent, Qt.color("#7d8cff"))
        compare(Theme.hover, Qt.color("#10ffffff"))
        compare(Theme.forId(-1), Qt.color("#22d3ee"))
        compare(Theme.theme.dialogRadius, 22)
        compare(Theme.theme.dialogBackground, Qt.color("#22252d"))
    }
}
