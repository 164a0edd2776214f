#include "app/widgets/health/health_viewer.h"

#include "app/business/app_services.h"
#include "app/widgets/health/health_tile.h"
#include "app/widgets/health/toolbar.h"
#include "app/widgets/pages/error_page.h"

#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvane::app {

namespace {

QWidget* makeBusyIndicator(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    auto* bar = new QProgressBar(box);
    bar->setRange(0, 0); // indeterminate
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    bar->setAccessibleName(QStringLiteral("Loading"));
    layout->addStretch(1);
    layout->addWidget(bar, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return box;
}

QDateTime localTime(const DateTime& t) {
    return QDateTime::fromMSecsSinceEpoch(t.millisecondsSinceEpoch(), Qt::LocalTime);
}

} // namespace

HealthViewer::HealthViewer(cells::Store& store, QWidget* parent) : QWidget(parent), m_store(store) {
    setObjectName(QStringLiteral("HealthViewer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbar = new HealthToolbar(store, this);
    layout->addWidget(m_toolbar);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);

    m_loading = makeBusyIndicator(m_stack);
    m_stack->addWidget(m_loading);
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_stack->addWidget(m_scroll);

    store.watch(this, healthDataProvider, [this] { showState(); });
    showState();
}

std::vector<HealthTile*> HealthViewer::tiles() const {
    std::vector<HealthTile*> result;
    if (QWidget* list = m_scroll->widget())
        if (auto* layout = list->layout())
            for (int i = 0; i < layout->count(); ++i)
                if (auto* tile = qobject_cast<HealthTile*>(layout->itemAt(i)->widget()))
                    result.push_back(tile);
    return result;
}

void HealthViewer::showState() {
    const auto& state = m_store.read(healthDataProvider);
    if (m_error) {
        m_stack->removeWidget(m_error);
        m_error->deleteLater();
        m_error = nullptr;
    }
    if (state.hasError()) {
        m_error = new ErrorPage(state.error(), m_store, m_stack);
        m_stack->addWidget(m_error);
        m_stack->setCurrentWidget(m_error);
        m_showing = Showing::error;
        return;
    }
    if (!state.hasData()) {
        m_stack->setCurrentWidget(m_loading);
        m_showing = Showing::loading;
        return;
    }
    // The tiles share one copy of the data.
    const auto data = std::make_shared<const HealthData>(state.value());
    const QDateTime checkedAt = localTime(appServices(m_store).clock->now());
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(HealthTile::spacing);
    for (const auto& id : healthTileOrder(*data))
        column->addWidget(new HealthTile(data, id, checkedAt, list));
    column->addStretch(1);
    delete m_scroll->takeWidget();
    m_scroll->setWidget(list);
    m_stack->setCurrentWidget(m_scroll);
    m_showing = Showing::data;
}

} // namespace quorvane::app
