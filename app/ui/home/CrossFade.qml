// Shows one instance of `component` at a time and makes a fresh one
// whenever `key` or the component changes, fading the new one in over the
// old one in `duration` ms. `props` gives the properties (and bindings) of
// each new instance. With no component nothing shows: the instance shown
// goes at once (there is nothing to fade over), so nothing hidden stays
// built.
import QtQuick
import App

Item {
    id: fade
    property var key
    property Component component
    property var props: function() { return ({}) }
    property int duration: 160
    property Item current: null
    clip: true

    Component {
        id: slotComponent
        Item {
            id: slot
            property bool retiring: false
            opacity: 0
            Behavior on opacity { NumberAnimation { duration: fade.duration } }
            function retire() {
                retiring = true
                // A page on its way out takes no input and holds no focus
                // (its composer would keep the keys from the new page's).
                enabled = false
                opacity = 0
                destroy(fade.duration + 40)
            }
        }
    }

    function _swap() {
        const old = current
        if (!component) {
            current = null
            if (old)
                old.destroy()
            return
        }
        const slot = slotComponent.createObject(fade, { width: fade.width, height: fade.height,
                                                        opacity: old ? 0 : 1 })
        slot.width = Qt.binding(function() { return fade.width })
        slot.height = Qt.binding(function() { return fade.height })
        const content = component.createObject(slot, props())
        if (content) {
            content.width = Qt.binding(function() { return slot.width })
            content.height = Qt.binding(function() { return slot.height })
        }
        current = slot
        if (old) {
            slot.opacity = 1
            old.retire()
        }
    }
    onKeyChanged: Qt.callLater(_swapIfChanged)
    onComponentChanged: Qt.callLater(_swapIfChanged)
    property var _shownKey: undefined
    property Component _shownComponent: null
    function _swapIfChanged() {
        if (key === _shownKey && component === _shownComponent && (current || !component))
            return
        _shownKey = key
        _shownComponent = component
        _swap()
    }
    Component.onCompleted: _swapIfChanged()
}
