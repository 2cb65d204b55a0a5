// What a screen reader finds of a screen: the QML tests walk the
// accessibility tree through this object, as an assistive tool would.
#pragma once

#include <QObject>
#include <QQuickItem>
#include <QVariantList>
#include <QVariantMap>

namespace vel::app::test {

class AccessibilityProbe : public QObject {
  Q_OBJECT

 public:
  // Turns accessibility on: the controls expose their roles and names.
  Q_INVOKABLE void activate();

  // The visible controls under `root`'s window that take a click, a tap or
  // typing, but which the accessibility tree does not present as a control
  // with a role, a name and an action: one line per control, saying which
  // and why. Empty when every control is reachable.
  Q_INVOKABLE QStringList unreachableControls(QQuickItem* root) const;

  // What the tree says of an item: {role, name, description, value,
  // actions, inTree}, or an empty map when the item is not in the tree.
  Q_INVOKABLE QVariantMap node(QQuickItem* item) const;

  // Presses an item through the tree's press action (the toggle action for
  // a check box). False when the tree offers no such action.
  Q_INVOKABLE bool press(QQuickItem* item) const;
};

}  // namespace vel::app::test
