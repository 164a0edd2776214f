#include "app/widgets/navigation/main_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorvane::app {

MainPage::MainPage(cells::Store& store, QWidget* parent) : QWidget(parent), m_store(store) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("No project configured"), this), 0, Qt::AlignCenter);
}

} // namespace quorvane::app
