// The three typing dots.
import QtQuick

Row {
    spacing: 3
    Repeater {
        model: 3
        Rectangle { width: 6; height: 6; radius: 3; color: Theme.muted }
    }
}
