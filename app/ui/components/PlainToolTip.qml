// A tooltip whose text is shown as plain text: the Controls' own tooltip
// reads markup in it (and fetches the pictures it names), and tooltips show
// names and topics. Put it inside the item it explains with `shown` bound
// to that item's hover; the tooltip itself is made only while it shows.
import QtQuick
import QtQuick.Controls.Basic
import App

Loader {
    id: tip
    property string text
    property bool shown: false
    property int delay: 500
    anchors.fill: parent
    active: shown && text.length > 0
    sourceComponent: Item {
        ToolTip {
            id: popup
            objectName: "plainToolTip"
            text: tip.text
            delay: tip.delay
            // Opened once made, so that the delay applies.
            Component.onCompleted: visible = true
            contentItem: Text {
                objectName: "plainToolTipText"
                text: popup.text
                textFormat: Text.PlainText
                font.family: popup.font.family
                font.pixelSize: Theme.theme.tooltipTextSize * AppFrame.textScale
                wrapMode: Text.Wrap
                color: Theme.theme.tooltipText
            }
            // The theme's colours: the style's own light box would glare
            // on the dark palettes.
            background: Rectangle {
                color: Theme.theme.tooltipBackground
                radius: Theme.theme.tooltipRadius
            }
        }
    }
}
