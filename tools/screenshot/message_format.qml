// Formatted message text on the demo's channel, spoilers hidden
// (tools/screenshot.sh --demo tools/screenshot/message_format.qml).
import QtQuick

FormatDemo {}
