#pragma once

// The navigation rail: one destination per main page, icon above label, the current one marked with
// a pill behind its icon.

#include <QAbstractButton>
#include <QWidget>

#include <vector>

class QButtonGroup;

namespace quorvane::app {

class NavigationRail : public QWidget {
    Q_OBJECT
public:
    struct Destination {
        char16_t glyph;
        QString label;
    };
    explicit NavigationRail(const std::vector<Destination>& destinations, QWidget* parent = nullptr);

    int selectedIndex() const;
    void setSelectedIndex(int index); // -1: none highlighted
    QAbstractButton* destinationButton(int index) const;
    int count() const;

signals:
    void destinationSelected(int index);

private:
    // Tells assistive technology that the selected destination changed.
    void announceSelection();
    QButtonGroup* m_group;
};

} // namespace quorvane::app
