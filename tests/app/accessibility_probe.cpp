#include "tests/app/accessibility_probe.hpp"

#include <QAccessible>
#include <QMetaEnum>
#include <QQuickWindow>
#include <QSet>

namespace vel::app::test {

namespace {

// QObject::receivers is protected; naming it through a class that makes it
// public gives a pointer to QObject's own member, callable on any object.
struct SignalPeek : QObject {
  using QObject::receivers;
};

QString roleName(QAccessible::Role role) {
  const char* key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
  return key ? QString::fromLatin1(key) : QString::number(role);
}

bool inherits(const QObject* object, const char* className) {
  return object->inherits(className);
}

// Whether the item and every item above it are shown: visible, with some
// size and not fully transparent.
bool shown(const QQuickItem* item) {
  if (!item->isVisible() || item->width() <= 0 || item->height() <= 0)
    return false;
  for (const QQuickItem* up = item; up; up = up->parentItem())
    if (up->opacity() <= 0)
      return false;
  return true;
}

// Whether the item takes input a user acts on: a click or tap, typing, a
// choice or a value.
bool interactive(const QQuickItem* item) {
  if (!item->isEnabled())
    return false;
  // A mouse area's own `enabled` hides the item's.
  if (inherits(item, "QQuickMouseArea"))
    return item->property("enabled").toBool() && item->property("acceptedButtons").toInt() != 0;
  if (inherits(item, "QQuickTextInput") || inherits(item, "QQuickTextEdit"))
    return !item->property("readOnly").toBool();
  if (inherits(item, "QQuickAbstractButton") || inherits(item, "QQuickComboBox") ||
      inherits(item, "QQuickSlider") || inherits(item, "QQuickSpinBox"))
    return true;
  for (const QObject* child : item->children())
    if (inherits(child, "QQuickTapHandler") && child->property("enabled").toBool())
      return true;
  return false;
}

QString describe(const QQuickItem* item) {
  QString path;
  for (const QQuickItem* up = item; up; up = up->parentItem()) {
    if (!up->objectName().isEmpty()) {
      path = up->objectName();
      break;
    }
  }
  return QString::fromLatin1(item->metaObject()->className()) + QStringLiteral(" in ") +
         (path.isEmpty() ? QStringLiteral("(unnamed)") : path);
}

// The roles of things a user acts on.
bool actingRole(QAccessible::Role role) {
  switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::ListItem:
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
    case QAccessible::Link:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::TreeItem:
    case QAccessible::Cell:
      return true;
    default:
      return false;
  }
}

// Whether pressing through the tree reaches code: a control's own press
// function, a handler on the item's accessible press, toggle or increase
// action, or the check state a check box's toggle flips.
bool pressWorks(QAccessibleInterface* iface) {
  QObject* object = iface->object();
  if (!object)
    return false;
  if (inherits(object, "QQuickAbstractButton") ||
      object->metaObject()->indexOfMethod("accessiblePressAction()") != -1)
    return true;
  const auto role = iface->role();
  if ((role == QAccessible::CheckBox || role == QAccessible::RadioButton) &&
      object->metaObject()->indexOfProperty("checked") != -1)
    return true;
  for (QObject* child : object->children()) {
    if (inherits(child, "QQuickAccessibleAttached"))
      return (child->*(&SignalPeek::receivers))(SIGNAL(pressAction())) > 0 ||
             (child->*(&SignalPeek::receivers))(SIGNAL(toggleAction())) > 0 ||
             (child->*(&SignalPeek::receivers))(SIGNAL(increaseAction())) > 0;
  }
  return false;
}

// Whether an item is left out of the tree on purpose (Accessible.ignored):
// a pointer-only area over a control the tree presents otherwise.
bool ignored(const QObject* object) {
  for (const QObject* child : object->children())
    if (inherits(child, "QQuickAccessibleAttached"))
      return child->property("ignored").toBool();
  return false;
}

void collect(QAccessibleInterface* iface, QSet<QObject*>& seen, int depth) {
  if (!iface || depth > 200)
    return;
  if (QObject* object = iface->object()) {
    if (seen.contains(object))
      return;
    seen.insert(object);
  }
  for (int i = 0; i < iface->childCount(); ++i)
    collect(iface->child(i), seen, depth + 1);
}

QSet<QObject*> treeOf(QQuickWindow* window) {
  QSet<QObject*> seen;
  if (window)
    collect(QAccessible::queryAccessibleInterface(window), seen, 0);
  return seen;
}

void walk(QQuickItem* item, QList<QQuickItem*>& out) {
  if (!item->isVisible())
    return;
  out.append(item);
  for (QQuickItem* child : item->childItems())
    walk(child, out);
}

}  // namespace

// Tells every control that accessibility is on, as an assistive tool does
// when it starts. Without a platform bridge (the offscreen platform) a
// control made later does not learn it by itself, so every look at the
// tree says it again first.
void AccessibilityProbe::activate() {
  QAccessible::setActive(true);
}

QStringList AccessibilityProbe::unreachableControls(QQuickItem* root) const {
  QStringList faults;
  if (!root || !root->window())
    return {QStringLiteral("no window")};
  QAccessible::setActive(true);
  const QSet<QObject*> tree = treeOf(root->window());
  QList<QQuickItem*> items;
  walk(root->window()->contentItem(), items);
  QSet<QQuickItem*> reported;
  for (QQuickItem* item : items) {
    if (!shown(item) || !interactive(item))
      continue;
    // The control is the nearest item at or above it that the tree knows.
    QQuickItem* control = item;
    QAccessibleInterface* iface = nullptr;
    for (; control; control = control->parentItem()) {
      iface = QAccessible::queryAccessibleInterface(control);
      if (iface)
        break;
    }
    if (iface && ignored(control))
      continue;
    if (!iface) {
      faults << describe(item) + QStringLiteral(": not in the tree");
      continue;
    }
    if (reported.contains(control))
      continue;
    const auto role = iface->role();
    const QString name = iface->text(QAccessible::Name).trimmed();
    QString fault;
    if (!actingRole(role))
      fault = QStringLiteral("no control role (") + roleName(role) + QStringLiteral(")");
    else if (name.isEmpty())
      fault = QStringLiteral("no name");
    else if (!tree.contains(control))
      fault = QStringLiteral("not reached from the window");
    else if (role != QAccessible::EditableText && !pressWorks(iface))
      fault = QStringLiteral("no working press");
    if (fault.isEmpty())
      continue;
    reported.insert(control);
    faults << describe(item) + QStringLiteral(" (") + roleName(role) + QStringLiteral(" \"") +
                  name + QStringLiteral("\" on ") + describe(control) + QStringLiteral("): ") +
                  fault;
  }
  return faults;
}

QVariantMap AccessibilityProbe::node(QQuickItem* item) const {
  QAccessible::setActive(true);
  QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
  if (!iface)
    return {};
  QStringList actions;
  if (QAccessibleActionInterface* action = iface->actionInterface())
    actions = action->actionNames();
  return {
      {QStringLiteral("role"), roleName(iface->role())},
      {QStringLiteral("name"), iface->text(QAccessible::Name)},
      {QStringLiteral("description"), iface->text(QAccessible::Description)},
      {QStringLiteral("value"), iface->text(QAccessible::Value)},
      {QStringLiteral("actions"), actions},
      {QStringLiteral("focusable"), bool(iface->state().focusable)},
      {QStringLiteral("inTree"), treeOf(item->window()).contains(item)},
  };
}

bool AccessibilityProbe::press(QQuickItem* item) const {
  QAccessible::setActive(true);
  QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
  QAccessibleActionInterface* action = iface ? iface->actionInterface() : nullptr;
  if (!action)
    return false;
  const QStringList names = action->actionNames();
  for (const QString& wanted :
       {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()}) {
    if (names.contains(wanted)) {
      action->doAction(wanted);
      return true;
    }
  }
  return false;
}

}  // namespace vel::app::test
