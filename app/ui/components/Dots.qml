// The three typing dots, lit one after another, 300 ms each.
import QtQuick
import App

Row {
    id: dots
    property real phase: 0
    spacing: 3
    NumberAnimation on phase {
        from: 0
        to: 1
        duration: 900
        loops: Animation.Infinite
        running: dots.visible
    }
    Repeater {
        model: 3
        Rectangle {
            required property int index
            width: 6
            height: 6
            radius: 3
            color: Theme.muted
            opacity: UiText.dotLit(dots.phase, index) ? 1 : 0.35
        }
    }
}
