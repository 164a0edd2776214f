#include "app/widgets/navigation/navigation_rail.h"

#include "app/theme/icons.h"

#include <QButtonGroup>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvane::app {

namespace {

constexpr int kIconSize = 18;
constexpr int kRailWidth = 72;

class RailButton : public QAbstractButton {
public:
    RailButton(char16_t glyph, const QString& label, QWidget* parent) : QAbstractButton(parent), m_glyph(glyph) {
        setText(label);
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setAccessibleName(label);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {kRailWidth, 4 + 28 + 4 + metrics.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& p = palette();
        const QRectF pill(width() / 2.0 - 24, 4, 48, 28);
        if (isChecked() || underMouse() || hasFocus()) {
            QColor fill = isChecked() ? p.color(QPalette::Highlight) : p.color(QPalette::WindowText);
            fill.setAlphaF(isChecked() ? 0.22 : 0.07);
            painter.setPen(hasFocus() ? QPen(p.color(QPalette::Highlight), 1) : QPen(Qt::NoPen));
            painter.setBrush(fill);
            painter.drawRoundedRect(pill, 14, 14);
        }
        const QColor ink = isChecked() ? p.color(QPalette::Highlight) : p.color(QPalette::WindowText);
        icons::paint(painter, QRectF(pill.center().x() - kIconSize / 2.0, pill.center().y() - kIconSize / 2.0,
                                     kIconSize, kIconSize),
                     m_glyph, ink);
        QFont labelFont = font();
        if (isChecked())
            labelFont.setWeight(QFont::DemiBold);
        painter.setFont(labelFont);
        painter.setPen(isChecked() ? p.color(QPalette::WindowText) : p.color(QPalette::WindowText));
        const QFontMetrics metrics(labelFont);
        painter.drawText(QRect(0, static_cast<int>(pill.bottom()) + 4, width(), metrics.height()), Qt::AlignCenter,
                         metrics.elidedText(text(), Qt::ElideRight, width() - 4));
    }

private:
    char16_t m_glyph;
};

} // namespace

NavigationRail::NavigationRail(const std::vector<Destination>& destinations, QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("navigationRail"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setMinimumWidth(50);
    setFixedWidth(kRailWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(12);
    m_group->setExclusive(true);
    int index = 0;
    for (const auto& destination : destinations) {
        auto* button = new RailButton(destination.glyph, destination.label, this);
        m_group->addButton(button, index++);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    connect(m_group, &QButtonGroup::idClicked, this, &NavigationRail::destinationSelected);
}

int NavigationRail::selectedIndex() const { return m_group->checkedId(); }

void NavigationRail::setSelectedIndex(int index) {
    if (auto* button = m_group->button(index)) {
        button->setChecked(true);
        return;
    }
    // No destination for this page: none is highlighted.
    m_group->setExclusive(false);
    for (auto* button : m_group->buttons())
        button->setChecked(false);
    m_group->setExclusive(true);
}

QAbstractButton* NavigationRail::destinationButton(int index) const { return m_group->button(index); }

int NavigationRail::count() const { return static_cast<int>(m_group->buttons().size()); }

} // namespace quorvane::app
