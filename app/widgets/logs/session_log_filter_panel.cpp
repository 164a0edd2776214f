/*
 * Keeps a bar of filter controls and the store in step in both directions. User input is written
 * to providers, and watches on them run rebuild or syncKept, which read the store and set the
 * controls again. The store is the source of the filter state; the widgets only display it. Check
 * boxes and the kept toggle are set under signal blockers, so that refreshing the display is not
 * written back as new input. The constructor creates the widgets before it registers the watches
 * and runs the first refresh, because both refresh methods use them.
 */
#include "app/widgets/logs/session_log_filter_panel.h"

#include "app/business/config_handler.h"
#include "app/business/kept_session_state.h"
#include "app/business/session_log.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/widgets/common/accessibility.h"
#include "app/widgets/dialogs/log_settings.h"
#include "app/widgets/logs/list_property_row.h"
#include "app/widgets/logs/live_tail_toggle.h"
#include "app/widgets/logs/search_field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>

#include <algorithm>

namespace quorvane::app {

namespace {

constexpr int kDropDownWidth = 150, kDropDownMinimumWidth = 70;

// A filter drop-down: 150 wide at the usual font (in proportion with a larger one); when the bar is
// short of room it gives way down to 70, but never below what its current choice needs.
class FilterDropDown : public QComboBox {
public:
    explicit FilterDropDown(QWidget* parent) : QComboBox(parent) {
        // Preferred lets the layout shrink the box below its size hint as far as minimumSizeHint;
        // the height stays fixed.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The minimum width depends on the current text, so a new choice by the user must make the
        // layout ask for it again.
        connect(this, &QComboBox::currentTextChanged, this, [this] { updateGeometry(); });
    }
    QSize sizeHint() const override { return {scaledToFont(kDropDownWidth, this), QComboBox::sizeHint().height()}; }
    // The width the current text needs, held between the scaled 70 and the scaled 150. At the
    // usual font, a choice needing 40 gives 70, one needing 110 gives 110, and one needing 200
    // gives 150, since the minimum must not exceed the size hint.
    QSize minimumSizeHint() const override {
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QSize text(fontMetrics().horizontalAdvance(currentText()), fontMetrics().height());
        // The style adds the frame and arrow to the bare text width, so the result fits the
        // platform's look.
        const int choice = style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, this).width();
        const int least = std::max(scaledToFont(kDropDownMinimumWidth, this), choice);
        return {std::min(least, sizeHint().width()), QComboBox::minimumSizeHint().height()};
    }
};

// Fills a drop-down with "Any" and `names`, and selects `current`. A current value missing from the
// names (say, an endpoint of the previous project) is listed too, so the bar shows what is filtered.
void fill(QComboBox* box, const std::vector<std::string>& names, const QString& current) {
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItem(QStringLiteral("Any"), QString());
    for (const auto& name : names) {
        const QString text = QString::fromStdString(name);
        box->addItem(text, text);
    }
    // The lookup goes by item data, not by label, so an empty filter value finds "Any" at index 0.
    // With the names "users" and "orders", "users" gives index 1, while an unlisted "carts" is
    // appended and selected at index 3.
    int index = box->findData(current);
    if (index < 0) {
        box->addItem(current, current);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

} // namespace

SessionLogFilterPanel::SessionLogFilterPanel(cells::Store& store, QWidget* parent)
    : QWidget(parent), m_store(store) {
    using namespace session_log_filter;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(8);

    m_refresh = new QToolButton(this);
    m_refresh->setIcon(icons::themed(icons::glyph::refresh, this));
    m_refresh->setToolTip(QStringLiteral("Refresh"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh"));
    m_refresh->setAutoRaise(true);
    layout->addWidget(m_refresh);
    m_liveTail = new LiveTailToggle(store, this);
    layout->addWidget(m_liveTail);
    m_kept = new QToolButton(this);
    m_kept->setObjectName(QStringLiteral("keptToggle"));
    m_kept->setText(QStringLiteral("Kept"));
    m_kept->setAccessibleName(QStringLiteral("Kept"));
    m_kept->setAccessibleDescription(QStringLiteral("Shows the sessions kept on this computer instead of the server's latest"));
    m_kept->setCheckable(true);
    m_kept->setAutoRaise(true);
    m_kept->setFocusPolicy(Qt::StrongFocus);
    m_kept->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(m_kept);
    auto* divider = makeDivider(Qt::Vertical, this);
    // The height is fixed so that the line stays shorter than the bar, and scaled so that it keeps
    // its proportion with a larger font.
    divider->setFixedHeight(scaledToFont(20, this));
    layout->addWidget(divider);

    // Drop-downs are named by their labels, not by their current choice.
    accessibility::install();
    auto* endpointLabel = new QLabel(QStringLiteral("Endpoint"), this);
    layout->addWidget(endpointLabel);
    m_endpoint = new FilterDropDown(this);
    // The buddy link ties the label to the box, which has no name of its own.
    endpointLabel->setBuddy(m_endpoint);
    layout->addWidget(m_endpoint);
    auto* methodLabel = new QLabel(QStringLiteral("Method"), this);
    layout->addWidget(methodLabel);
    m_method = new FilterDropDown(this);
    methodLabel->setBuddy(m_method);
    layout->addWidget(m_method);

    m_open = new QCheckBox(QStringLiteral("Open"), this);
    m_slow = new QCheckBox(QStringLiteral("Slow"), this);
    m_error = new QCheckBox(QStringLiteral("Error"), this);
    layout->addWidget(m_open);
    layout->addWidget(m_slow);
    layout->addWidget(m_error);
    // The stretch takes the spare width, which pushes the search field and the settings button to
    // the right end.
    layout->addStretch(1);
    m_search = new SearchField(store, this);
    layout->addWidget(m_search);

    m_logSettings = new QPushButton(icons::themed(icons::glyph::settings, this), QStringLiteral("Log Settings"), this);
    layout->addWidget(m_logSettings);

    connect(m_refresh, &QToolButton::clicked, this, [this] { refreshSessionLog(m_store); });
    // activated comes only from a choice by the user, not from the index changes made in fill, so
    // refilling the boxes does not write to the store.
    connect(m_endpoint, &QComboBox::activated, this, [this](int index) {
        m_store.set(endpointProvider, m_endpoint->itemData(index).toString());
        // Methods are listed per endpoint, so the old method is dropped with the old endpoint.
        // Choosing the same endpoint again also clears the method.
        m_store.set(methodProvider, QString());
    });
    connect(m_method, &QComboBox::activated, this,
            [this](int index) { m_store.set(methodProvider, m_method->itemData(index).toString()); });
    connect(m_kept, &QToolButton::toggled, this, [this](bool on) { setKeptView(m_store, on); });
    // toggled also fires when code changes the check mark, unlike activated above; this is why
    // rebuild blocks the boxes' signals while it sets them.
    connect(m_open, &QCheckBox::toggled, this, [this](bool on) { m_store.set(openProvider, on); });
    connect(m_slow, &QCheckBox::toggled, this, [this](bool on) { m_store.set(slowProvider, on); });
    connect(m_error, &QCheckBox::toggled, this, [this](bool on) { m_store.set(errorProvider, on); });
    connect(m_logSettings, &QPushButton::clicked, this, [this] { showLogSettingsDialog(this, m_store); });

    // One callback serves all these providers, because rebuild reads everything it needs afresh
    // and does not care which value changed.
    auto rebuildLater = [this] { rebuild(); };
    m_store.watch(this, projectConfigProvider, rebuildLater);
    m_store.watch(this, protocolInfoProvider, rebuildLater);
    m_store.watch(this, endpointProvider, rebuildLater);
    m_store.watch(this, methodProvider, rebuildLater);
    m_store.watch(this, openProvider, rebuildLater);
    m_store.watch(this, slowProvider, rebuildLater);
    m_store.watch(this, errorProvider, rebuildLater);
    m_store.watch(this, sessionLogFilterProvider, rebuildLater);
    // The kept toggle is refreshed on its own, so switching the view does not refill the
    // drop-downs.
    m_store.watch(this, keptViewProvider, [this] { syncKept(); });
    // The first refresh shows filter values that were already in the store when the bar was
    // created.
    rebuild();
    syncKept();
}

void SessionLogFilterPanel::syncKept() {
    const bool on = m_store.read(keptViewProvider);
    {
        // Without the blocker, setChecked would emit toggled and call setKeptView from inside the
        // reaction to that same state.
        const QSignalBlocker blocker(m_kept);
        m_kept->setChecked(on);
    }
    // The icon is blocked from nothing and set on each call, so changeEvent can use this method to
    // renew it for a new palette.
    m_kept->setIcon(icons::themed(on ? icons::glyph::bookmark : icons::glyph::bookmarkBorder, this));
    m_kept->setToolTip(on ? QStringLiteral("Showing the sessions kept on this computer; click to show the server's latest")
                          : QStringLiteral("Show the sessions kept on this computer instead of the server's latest"));
}

void SessionLogFilterPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icons were made for the palette in force at the time, so a theme change has to create
    // them again.
    if (event->type() == QEvent::PaletteChange) {
        m_refresh->setIcon(icons::themed(icons::glyph::refresh, this));
        m_logSettings->setIcon(icons::themed(icons::glyph::settings, this));
        syncKept();
    }
}

void SessionLogFilterPanel::rebuild() {
    using namespace session_log_filter;
    // Still loading or failed: no choices beyond "Any".
    const auto& protocolState = m_store.read(protocolInfoProvider);
    const ProtocolInfo protocol = protocolState.hasData() ? protocolState.value() : ProtocolInfo::empty();
    const QString endpoint = m_store.read(endpointProvider);
    const QString method = m_store.read(methodProvider);
    fill(m_endpoint, protocol.endpoints, endpoint);
    std::vector<std::string> methods;
    // Without an endpoint, or with one the protocol does not know, the list of methods stays
    // empty. The box then offers "Any", plus the current method if one is still set, because fill
    // adds it.
    if (!endpoint.isEmpty())
        if (auto it = protocol.methods.find(endpoint.toStdString()); it != protocol.methods.end())
            methods = it->second;
    fill(m_method, methods, method);

    const auto& filter = m_store.read(sessionLogFilterProvider);
    // The combined filter may be absent, which counts as not open.
    const bool open = filter && filter->open;
    // The provider addresses are paired with their boxes so that one loop can set all three.
    for (auto [box, provider] : {std::pair{m_open, &openProvider}, std::pair{m_slow, &slowProvider},
                                 std::pair{m_error, &errorProvider}}) {
        const QSignalBlocker blocker(box);
        box->setChecked(m_store.read(*provider));
    }
    // While only open sessions are asked for, "Slow" and "Error" are disabled but keep their check
    // marks, which are still read from their own providers and apply again once "Open" is cleared.
    m_slow->setEnabled(!open);
    m_error->setEnabled(!open);
}

} // namespace quorvane::app
