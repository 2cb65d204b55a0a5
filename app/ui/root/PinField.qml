// A PIN field: digits only, at most 12, shown as dots, centred. Its text is
// cleared when the field goes, so no PIN outlives its screen.
import QtQuick
import QtQuick.Controls.Basic
import App

TextField {
    id: field
    Accessible.name: "PIN"
    echoMode: TextInput.Password
    passwordCharacter: "\u2022"
    maximumLength: 12
    validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
    inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
    horizontalAlignment: TextInput.AlignHCenter
    color: Theme.text
    selectionColor: Theme.accent
    selectedTextColor: "white"
    font.pixelSize: 22 * AppFrame.textScale
    font.letterSpacing: 6
    topPadding: 10
    bottomPadding: 10
    FieldHint { text: "PIN"; horizontalAlignment: Text.AlignHCenter }
    background: Rectangle {
        implicitHeight: 52
        radius: 12
        color: Theme.input
        border.width: field.activeFocus ? 1.5 : 1
        border.color: field.activeFocus ? Theme.accent : Theme.border
    }
    Component.onDestruction: field.clear()
}
