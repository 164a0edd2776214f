#include "app/widgets/health/toolbar.h"

#include "app/business/health_data.h"
#include "app/theme/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace quorvane::app {

namespace {

QString labelOf(const HealthDateRange& range) {
    return QString::fromUtf8(range.label.data(), static_cast<qsizetype>(range.label.size()));
}

} // namespace

HealthToolbar::HealthToolbar(cells::Store& store, QWidget* parent) : QWidget(parent), m_store(store) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);

    m_refresh = new QToolButton(this);
    m_refresh->setIcon(icons::themed(icons::glyph::refresh, this));
    m_refresh->setIconSize(QSize(20, 20));
    m_refresh->setAutoRaise(true);
    m_refresh->setToolTip(QStringLiteral("Refresh"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh"));
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_store.refresh(healthDataProvider); });
    layout->addWidget(m_refresh);
    layout->addStretch(1);

    // The range button's content: the range's label at the left, a chevron at the right.
    m_range = new QPushButton(this);
    m_range->setAccessibleName(QStringLiteral("Time range"));
    auto* content = new QHBoxLayout(m_range);
    content->setContentsMargins(10, 0, 6, 0);
    content->setSpacing(0);
    m_rangeLabel = new QLabel(m_range);
    m_rangeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_chevron = new QLabel(m_range);
    m_chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_chevron->setPixmap(icons::themed(icons::glyph::expandMore, this).pixmap(QSize(18, 18)));
    auto* inner = new QWidget(m_range);
    inner->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->setFixedWidth(rangeContentWidth);
    auto* innerLayout = new QHBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->addWidget(m_rangeLabel, 1);
    innerLayout->addWidget(m_chevron);
    content->addWidget(inner);
    m_range->setFixedWidth(rangeContentWidth + 16);
    m_range->setMinimumHeight(30);
    connect(m_range, &QPushButton::clicked, this, [this] { openRangeMenu(); });
    layout->addWidget(m_range);

    store.watch(this, healthDateRangeProvider, [this] { showRange(); });
    showRange();
}

QString HealthToolbar::rangeText() const {
    return m_rangeLabel->text();
}

void HealthToolbar::showRange() {
    const auto& range = m_store.read(healthDateRangeProvider);
    m_rangeLabel->setText(labelOf(range));
}

QMenu* HealthToolbar::openRangeMenu() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFixedWidth(menuWidth);
    const auto& current = m_store.read(healthDateRangeProvider);
    for (const auto& range : HealthDateRange::all()) {
        QAction* action = menu->addAction(labelOf(range));
        action->setCheckable(true);
        action->setChecked(range == current);
        connect(action, &QAction::triggered, this, [this, range] { m_store.set(healthDateRangeProvider, range); });
    }
    menu->popup(m_range->mapToGlobal(QPoint(0, m_range->height()) + menuOffset));
    return menu;
}

} // namespace quorvane::app
