// What the root sets up for every screen below it: the user's text scale,
// by which screens multiply their font sizes.
pragma Singleton
import QtQuick

QtObject {
    property real textScale: 1.0
}
