// Formatted message text on the demo's channel, spoilers revealed.
import QtQuick

FormatDemo {
    revealAll: true
}
