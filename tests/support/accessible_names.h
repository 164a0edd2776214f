#pragma once

#include <QAccessible>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace quorvane::test {

// The interactive objects under `root` (buttons, boxes, fields, tables, lists, tabs) whose
// accessible interface has no name, as "Role path" lines; empty when every control is named.
inline QStringList unnamedControls(QWidget* root) {
    QStringList unnamed;
    auto interactive = [](QAccessible::Role role) {
        switch (role) {
        case QAccessible::PushButton:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::SpinBox:
        case QAccessible::Table:
        case QAccessible::List:
        case QAccessible::PageTab:
        case QAccessible::PageTabList:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::Link:
            return true;
        default:
            return false;
        }
    };
    std::function<void(QAccessibleInterface*, const QString&, int)> walk = [&](QAccessibleInterface* node,
                                                                           const QString& path, int depth) {
        if (!node || !node->isValid() || depth > 40)
            return;
        if (node->state().invisible)
            return;
        const QString here = path + QLatin1Char('/') + QString::number(static_cast<int>(node->role()));
        if (interactive(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << here + QStringLiteral(" (") + (node->object() ? node->object()->metaObject()->className()
                                                                      : "item") + QLatin1Char(')');
        // Table cells are data, not controls: their header and the table carry the names.
        if (node->role() == QAccessible::Table)
            return;
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), here, depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(root), QString(), 0);
    return unnamed;
}

} // namespace quorvane::test
