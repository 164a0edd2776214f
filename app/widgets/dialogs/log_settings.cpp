/*
 * Shows and edits log settings in a modal dialog: a list of Global and the overrides on the left,
 * an editor for the chosen entry on the right. Settings loaded through the store are copied into
 * the dialog and the editor writes straight into that copy, so whatever replaces the copy or
 * changes its override list must be followed by rebuilding the panes. The choice itself lives in
 * the store: choosing an entry only sets it, and a watch rebuilds list and editor. Saving hands a
 * further copy to a coroutine that may outlive the dialog.
 */
#include "app/widgets/dialogs/log_settings.h"

#include "app/widgets/common/accessibility.h"

#include "app/models/log_settings_override_model.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/widgets/dialogs/log_settings_override.h"
#include "app/widgets/common/log_level_icon.h"
#include "app/widgets/pages/error_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace quorvane::app {

namespace {

using Kind = LogSettingsOverrideModel::Kind;

// The dialog and list widths below go through scaledToFont before use; the close mark and the
// divider keep their size at any font.
constexpr int kCloseMarkSize = 16;
constexpr int kMinimumWidth = 600;
constexpr int kListWidth = 340;
constexpr int kDividerWidth = 1;

// Painting and hit testing both use this rectangle, so the mark reacts exactly where it is drawn.
// For a row 340 wide starting at x = 0, right() is 339 and the mark covers x from 315 to 330.
QRect closeMarkRect(const QRect& row) {
    return QRect(row.right() - kCloseMarkSize - 8, row.center().y() - kCloseMarkSize / 2, kCloseMarkSize,
                 kCloseMarkSize);
}

// Paints the entries of the override list: headings in small bold grey, the chosen entry
// highlighted, and a close mark on the override under the pointer.
class OverrideDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws in layers: background, text, close mark, focus ring. The painter is shared with the
    // view's other rows, so each way out has to restore what was saved here.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto kind = static_cast<Kind>(index.data(LogSettingsOverrideModel::KindRole).toInt());
        const QPalette& palette = option.palette;
        const QRect r = option.rect;
        painter->save();
        if (kind == Kind::heading) {
            QFont f = option.font;
            f.setBold(true);
            f.setPointSizeF(f.pointSizeF() * 0.9);
            painter->setFont(f);
            painter->setPen(palette.color(QPalette::PlaceholderText));
            painter->drawText(r.adjusted(12, 0, -8, 0), Qt::AlignLeft | Qt::AlignBottom,
                              index.data().toString());
            painter->restore();
            return;
        }
        // The highlight comes from the model and not from the view's selection state, because the
        // list runs with NoSelection.
        const bool highlighted = index.data(LogSettingsOverrideModel::HighlightedRole).toBool();
        const bool hovered = option.state & QStyle::State_MouseOver;
        const QRect box = r.adjusted(4, 1, -4, -1);
        painter->setRenderHint(QPainter::Antialiasing);
        // The highlight wins over the hover tint, so the chosen row looks the same with the
        // pointer over it, apart from its close mark.
        if (highlighted) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette.color(QPalette::Highlight));
            painter->drawRoundedRect(box, 4, 4);
        } else if (hovered) {
            painter->setPen(Qt::NoPen);
            QColor c = palette.color(QPalette::Text);
            c.setAlphaF(0.08);
            painter->setBrush(c);
            painter->drawRoundedRect(box, 4, 4);
        }
        const QColor text = highlighted ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
        painter->setPen(text);
        painter->setFont(option.font);
        QRect textRect = box.adjusted(8, 0, -8, 0);
        // The text is cut short only while the mark is shown. In a row 340 wide its right edge
        // moves from 327 to 311, four units left of the mark at 315, and the elision below uses
        // the reduced width.
        if (kind == Kind::override && hovered)
            textRect.setRight(closeMarkRect(r).left() - 4);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, textRect.width()));
        if (kind == Kind::override && hovered)
            icons::paint(*painter, closeMarkRect(r), icons::glyph::close, text);
        // The keyboard's place in the list.
        if (option.state & QStyle::State_HasFocus)
            accessibility::paintFocusRing(*painter, QRectF(box),
                                          highlighted ? palette.color(QPalette::HighlightedText) : accessibility::focusRingColor(palette));
        painter->restore();
    }

    // The height follows the font: with a font height of 16 a heading gets 30 and an entry 28. The
    // heading's text sits at the bottom of its row, so the extra space separates it from the
    // entries above.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto kind = static_cast<Kind>(index.data(LogSettingsOverrideModel::KindRole).toInt());
        const int h = option.fontMetrics.height();
        return {200, kind == Kind::heading ? h + 14 : h + 12};
    }
};

// A vertical line gets a fixed width because the dialog's width calculation counts on exactly
// kDividerWidth between list and editor.
QFrame* divider(QWidget* parent, QFrame::Shape shape = QFrame::HLine) {
    auto* line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    if (shape == QFrame::VLine)
        line->setFixedWidth(kDividerWidth);
    return line;
}

// Equal stretches above and below keep the child in the middle. Adding it to the layout makes the
// holder its parent, so the holder deletes it.
QWidget* centred(QWidget* child, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->addStretch();
    layout->addWidget(child, 0, Qt::AlignCenter);
    layout->addStretch();
    return holder;
}

// Tells about a failure without blocking the window.
void showNotice(QWidget* anchor, const QString& title, const QString& text) {
    // The box lives on the heap and deletes itself when closed, as show() returns at once. The
    // anchor may be null when its window has gone in the meantime; the box then simply has no
    // parent.
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, anchor);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

// An index outside 0 to 4 gives an empty string, because QStringList::value does not fail on a bad
// index.
QString levelName(int index) {
    static const QStringList names{QStringLiteral("Debug"), QStringLiteral("Info"), QStringLiteral("Warning"),
                                   QStringLiteral("Error"), QStringLiteral("Fatal")};
    return names.value(index);
}

} // namespace

// ---------------------------------------------------------------------------------------------

LogLevelProp::LogLevelProp(int index, std::function<void(int)> onChanged, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_combo = new QComboBox(this);
    m_combo->setFixedWidth(scaledToFont(160, this));
    for (int i = 0; i < 5; ++i)
        m_combo->addItem(logLevelIcon(i), levelName(i), i);
    // Set before the connection below, and activated reports only the user's own choices, so
    // showing the initial level never calls onChanged.
    m_combo->setCurrentIndex(index);
    // Besides passing focus on, the proxy tells LogSettingsEditor which inner widget to name, and
    // makes the dialog's tab ordering skip this holder in favour of the drop-down.
    setFocusProxy(m_combo);
    layout->addWidget(m_combo);
    layout->addStretch();
    connect(m_combo, &QComboBox::activated, this, [onChanged = std::move(onChanged)](int i) {
        if (onChanged)
            onChanged(i);
    });
}

// ---------------------------------------------------------------------------------------------

LogSettingsEditor::LogSettingsEditor(LogSettings& settings, bool isMethodOverride, QWidget* parent)
    : QWidget(parent), m_settings(settings) {
    // The settings are held by reference, so they must outlive this widget and stay at the same
    // address; the dialog makes a new editor whenever that may have changed.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setColumnMinimumWidth(0, 160);
    grid->setColumnStretch(1, 1);
    grid->setVerticalSpacing(6);
    // Both helpers below advance this counter by reference, so the order of the calls is the order
    // of the rows. They are used only inside the constructor, while the counter exists.
    int row = 0;
    auto addRow = [&](const QString& label, QWidget* value) {
        if (!label.isEmpty()) {
            auto* name = new QLabel(label, this);
            // The label names its field for assistive technology; a field inside a holder is named
            // directly, as only a sibling label is found as its name.
            QWidget* field = value->focusProxy() ? value->focusProxy() : value;
            name->setBuddy(field);
            if (field != value) {
                QString spoken = label;
                if (spoken.endsWith(QLatin1Char(':')))
                    spoken.chop(1);
                field->setAccessibleName(spoken);
            }
            grid->addWidget(name, row, 0);
        }
        grid->addWidget(value, row, 1);
        ++row;
    };
    // Binds a check box to one bool of the settings. The box is set before it is connected, so the
    // initial value triggers nothing; later, toggled also fires for setChecked calls from code.
    // The setting is written first, then the extra step runs, and syncEnabled comes last so that
    // it sees the final values.
    auto check = [&](const QString& text, bool LogSettings::*member, std::function<void(bool)> after = {}) {
        auto* box = new QCheckBox(text, this);
        box->setChecked(m_settings.*member);
        connect(box, &QCheckBox::toggled, this, [this, member, after](bool on) {
            m_settings.*member = on;
            if (after)
                after(on);
            syncEnabled();
        });
        grid->addWidget(box, row++, 0, 1, 2);
        return box;
    };

    addRow(QStringLiteral("Log level:"),
           new LogLevelProp(static_cast<int>(m_settings.logLevel),
                            [this](int i) { m_settings.logLevel = static_cast<service_client::LogLevel>(i); }, this));
    // The two boxes used in this step are created only afterwards, which works because it runs on
    // a later toggle and not during construction. Switching the option off again leaves both of
    // them checked.
    m_logAllSessions = check(QStringLiteral("Log all sessions"), &LogSettings::logAllSessions, [this](bool on) {
        if (!on)
            return;
        // Logging every session logs the failed and slow ones too.
        m_settings.logFailedSessions = true;
        m_settings.logSlowSessions = true;
        m_logFailedSessions->setChecked(true);
        m_logSlowSessions->setChecked(true);
    });
    m_logFailedSessions = check(QStringLiteral("Log failed sessions"), &LogSettings::logFailedSessions);
    m_logSlowSessions = check(QStringLiteral("Log slow sessions"), &LogSettings::logSlowSessions);
    addRow(QStringLiteral("Slow session duration (ms)"), durationField(&LogSettings::slowSessionDuration));
    grid->addWidget(divider(this), row++, 0, 1, 2);
    m_continuous = check(QStringLiteral("Continuous stream logging"), &LogSettings::logStreamingSessionsContinuously);
    // Locked for a method override, but the box still shows the stored value.
    m_continuous->setEnabled(!isMethodOverride);
    grid->addWidget(divider(this), row++, 0, 1, 2);
    m_logAllQueries = check(QStringLiteral("Log all queries"), &LogSettings::logAllQueries);
    m_logFailedQueries = check(QStringLiteral("Log failed queries"), &LogSettings::logFailedQueries);
    m_logSlowQueries = check(QStringLiteral("Log slow queries"), &LogSettings::logSlowQueries);
    addRow(QStringLiteral("Slow query duration (ms)"), durationField(&LogSettings::slowQueryDuration));
    // The empty row after the last one takes the spare height, so the rows stay together at the
    // top.
    grid->setRowStretch(row, 1);
    // Has to come after the boxes are created, since it uses four of them without a null check.
    syncEnabled();
}

// An option already covered by its "all" option is greyed out, but its stored value is not touched
// here. With logAllSessions on, the failed and slow session boxes are locked, while the query
// boxes depend on logAllQueries alone.
void LogSettingsEditor::syncEnabled() {
    m_logFailedSessions->setEnabled(!m_settings.logAllSessions);
    m_logSlowSessions->setEnabled(!m_settings.logAllSessions);
    m_logFailedQueries->setEnabled(!m_settings.logAllQueries);
    m_logSlowQueries->setEnabled(!m_settings.logAllQueries);
}

// Binds a text field to one duration. The settings hold seconds and the field shows milliseconds,
// so the value is converted on the way in and on the way out.
QWidget* LogSettingsEditor::durationField(double LogSettings::*member) {
    auto* field = new QLineEdit(millisecondsText(m_settings.*member), this);
    field->setAlignment(Qt::AlignRight);
    // Allows up to twelve digits without sign or decimal point. Empty text is accepted too, so the
    // user can clear the field before typing a new number.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,12}")), field));
    field->setMaximumWidth(scaledToFont(160, this));
    // textEdited fires only for the user's typing, so a text set from code would not be written
    // back.
    connect(field, &QLineEdit::textEdited, this, [this, member](const QString& text) {
        // An empty text keeps the last value; only a different whole number is applied.
        if (const auto seconds = secondsFromMilliseconds(text); seconds && *seconds != m_settings.*member)
            m_settings.*member = *seconds;
    });
    return field;
}

// ---------------------------------------------------------------------------------------------

namespace {

// The narrowest the settings editor can be with its labels, drop-down and fields shown whole.
int editorMinimumWidth(const QWidget* dialog) {
    // Builds a throwaway editor just to measure it. The probe is declared first because the editor
    // refers to it and must be destroyed before it.
    LogSettings probe = createDefaultLogSettings();
    LogSettingsEditor editor(probe, false);
    editor.setFont(dialog->font());
    return editor.minimumSizeHint().width();
}

} // namespace

// Builds the three pages (busy, error, loaded) and the buttons once, then lets showState pick a
// page. The editor is not created here, but by rebuildPanes once there are settings to edit.
LogSettingsDialog::LogSettingsDialog(cells::Store& store, QWidget* parent) : QDialog(parent), m_store(store) {
    accessibility::install();
    setWindowTitle(QStringLiteral("Log Settings"));
    setModal(true);
    // 600 units cannot hold the 340-unit list beside the editor's 160-unit label column and 160-unit
    // drop-down: the dialog grows just enough for the list, its divider and the editor's rows, so
    // that neither pane covers the other.
    // With a larger font every part grows alike.
    setFixedWidth(std::max(scaledToFont(kMinimumWidth, this),
                           scaledToFont(kListWidth, this) + kDividerWidth + editorMinimumWidth(this)));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(0);

    m_body = new QStackedWidget(this);
    // A fixed height keeps the dialog the same size whichever page is shown.
    m_body->setFixedHeight(scaledToFont(350, this));
    auto* spinner = new QProgressBar(this);
    // An empty range turns the progress bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    m_busy = centred(spinner, this);
    m_errorHolder = new QWidget(this);
    // Left empty here; showState puts the error page into this layout.
    new QVBoxLayout(m_errorHolder);

    m_loaded = new QWidget(this);
    auto* panes = new QHBoxLayout(m_loaded);
    panes->setContentsMargins(0, 0, 0, 0);
    panes->setSpacing(0);
    // The list sits below a small gap, on the same background.
    auto* leftPane = new QWidget(m_loaded);
    leftPane->setFixedWidth(scaledToFont(kListWidth, this));
    leftPane->setBackgroundRole(QPalette::Base);
    leftPane->setAutoFillBackground(true);
    auto* leftLayout = new QVBoxLayout(leftPane);
    leftLayout->setContentsMargins(0, 6, 0, 0);
    m_list = new QListView(leftPane);
    m_list->setAccessibleName(QStringLiteral("Overrides"));
    leftLayout->addWidget(m_list);
    m_list->setFrameShape(QFrame::NoFrame);
    // Without tracking and hover events the delegate would not learn that the pointer is over a
    // row while no button is pressed, and the close mark would not appear.
    m_list->setMouseTracking(true);
    // The view still has a current index, which the arrow keys move and the key handling in
    // eventFilter acts on; it is separate from the entry being edited.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setAttribute(Qt::WA_Hover);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->setItemDelegate(new OverrideDelegate(m_list));
    // Where the last release happened: a click there on an override's close mark deletes it.
    m_list->viewport()->installEventFilter(this);
    m_model = new LogSettingsOverrideModel(this);
    m_list->setModel(m_model);
    panes->addWidget(leftPane);
    panes->addWidget(divider(m_loaded, QFrame::VLine));
    m_editorHolder = new QWidget(m_loaded);
    new QVBoxLayout(m_editorHolder);
    m_editorHolder->layout()->setContentsMargins(0, 0, 0, 0);
    panes->addWidget(m_editorHolder, 1);

    m_body->addWidget(m_busy);
    m_body->addWidget(m_errorHolder);
    m_body->addWidget(m_loaded);
    layout->addWidget(m_body);
    layout->addWidget(divider(this));

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 12, 12, 0);
    m_addButton = new QPushButton(QStringLiteral("Add Override"), this);
    m_clearButton = new QPushButton(QStringLiteral("Clear Logs"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_saveButton = new QPushButton(QStringLiteral("Save"), this);
    m_saveButton->setDefault(true);
    // Buttons in a dialog are auto-default unless told otherwise and would take over Enter when
    // focused. The loop covers Save as well, so Save is switched back on after it.
    for (auto* b : {m_addButton, m_clearButton, cancel, m_saveButton})
        b->setAutoDefault(false);
    m_saveButton->setAutoDefault(true);
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_clearButton);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_saveButton);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_saveButton, &QPushButton::clicked, this, &LogSettingsDialog::save);
    connect(m_clearButton, &QPushButton::clicked, this, &LogSettingsDialog::clearLogs);
    // The callback runs while the inner dialog is still open, so the new override is already in
    // the copy when exec() returns.
    connect(m_addButton, &QPushButton::clicked, this, [this] {
        LogSettingsOverrideDialog dialog(
            m_store, [this](const std::string& endpoint, const std::optional<std::string>& method) {
                addOverride(endpoint, method);
            },
            this);
        dialog.exec();
    });
    // The event filter sees the mouse release before the viewport handles it, so m_releasedAt
    // already belongs to this click. Both the point and the row's rectangle are in viewport
    // coordinates.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        const auto kind = static_cast<Kind>(index.data(LogSettingsOverrideModel::KindRole).toInt());
        if (kind == Kind::override && closeMarkRect(m_list->visualRect(index)).contains(m_releasedAt)) {
            // Returns straight after deleting: the click must not choose the entry as well, and
            // the index is stale once the model has been reset.
            deleteOverride(static_cast<std::size_t>(index.data(LogSettingsOverrideModel::PositionRole).toULongLong()));
            return;
        }
        choose(index);
    });
    // Enter (and a double click) chooses the current entry; Delete or Backspace deletes the current
    // override.
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) { choose(index); });
    // Key presses go to the list itself and mouse events to its viewport, so the two need separate
    // filters.
    m_list->installEventFilter(this);

    // Watching keeps the loaded settings and the choice alive as long as the dialog is open.
    m_store.watch(this, runtimeSettingsProvider, [this] { showState(); });
    m_store.watch(this, overrideSelectionProvider, [this] { rebuildPanes(); });
    // Shows the state the store has right now; the watches take care of later changes.
    showState();
}

QRect LogSettingsDialog::closeMarkOf(const QModelIndex& index) const { return closeMarkRect(m_list->visualRect(index)); }

// The pointer leads into the dialog's own member. References to single overrides inside it can
// break when the override list changes, so they should not be kept across an add or a delete.
RuntimeSettings* LogSettingsDialog::editedSettings() {
    return m_edited ? &*m_edited : nullptr;
}

// Runs at opening and on each change of the loaded settings. When data arrives again, it replaces
// the copy and resets the choice, so edits not yet saved are not carried over.
void LogSettingsDialog::showState() {
    const auto& state = m_store.read(runtimeSettingsProvider);
    const bool loaded = state.hasData();
    m_addButton->setEnabled(loaded);
    m_clearButton->setEnabled(loaded);
    m_saveButton->setEnabled(loaded);
    if (state.hasError()) {
        // takeAt only detaches an item from the layout. The widget and its item are deleted by
        // hand, or an earlier error page would stay in the holder beside the new one.
        QLayoutItem* old;
        while ((old = m_errorHolder->layout()->takeAt(0))) {
            delete old->widget();
            delete old;
        }
        m_errorHolder->layout()->addWidget(new ErrorPage(state.error(), m_store, m_errorHolder));
        m_body->setCurrentWidget(m_errorHolder);
        return;
    }
    if (!loaded) {
        m_body->setCurrentWidget(m_busy);
        return;
    }
    // The dialog edits its own copy; the loaded settings stay as the server sent them.
    m_edited = *state.value();
    // Freshly loaded settings start with "Global".
    m_store.set(overrideSelectionProvider, std::optional<std::size_t>());
    // Called whether or not the choice changed, because the editor's widgets still show values of
    // the previous copy.
    rebuildPanes();
    m_body->setCurrentWidget(m_loaded);
    // The keyboard starts in the list of overrides.
    if (!m_loaded->isAncestorOf(focusWidget()))
        m_list->setFocus(Qt::OtherFocusReason);
}

void LogSettingsDialog::orderTabStops() {
    // Reading order: the list, the editor beside it, then the buttons below. The editor is made
    // after the buttons, so the focus chain alone would visit it after them.
    QList<QWidget*> editor, others;
    // The focus chain is a ring, so the walk ends on returning to the dialog. Widgets are
    // collected first and linked afterwards, since setTabOrder changes the very chain being
    // walked. Holders with a focus proxy are left out, as their inner field is in the chain
    // itself.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (w == m_list || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            continue;
        (m_editorHolder->isAncestorOf(w) ? editor : others) << w;
    }
    QWidget* previous = m_list;
    // Links each widget to the one before it, starting at the list: the log level drop-down, the
    // other editor fields, "Delete Override" if present, then Add Override, Clear Logs, Cancel and
    // Save. Other widgets of the loaded page outside the editor are passed over.
    for (QWidget* w : editor + others) {
        if (m_loaded->isAncestorOf(w) && !m_editorHolder->isAncestorOf(w))
            continue;
        setTabOrder(previous, w);
        previous = w;
    }
}

// Touches no widget itself. An empty optional stands for Global, otherwise the value is the
// override's position as the model gives it.
void LogSettingsDialog::choose(const QModelIndex& index) {
    const auto kind = static_cast<Kind>(index.data(LogSettingsOverrideModel::KindRole).toInt());
    if (kind == Kind::heading)
        return;
    if (kind == Kind::global) {
        m_store.set(overrideSelectionProvider, std::optional<std::size_t>());
        return;
    }
    const auto position = static_cast<std::size_t>(index.data(LogSettingsOverrideModel::PositionRole).toULongLong());
    m_store.set(overrideSelectionProvider, std::optional<std::size_t>(position));
}

bool LogSettingsDialog::eventFilter(QObject* watched, QEvent* event) {
    // Only notes the point and lets the event go on, because the view needs the release to emit
    // clicked.
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease)
        m_releasedAt = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const QModelIndex current = m_list->currentIndex();
        // Delete and Backspace act on overrides only; on Global or a heading the key goes on to
        // the normal handling.
        if (current.isValid() && (key == Qt::Key_Delete || key == Qt::Key_Backspace) &&
            static_cast<Kind>(current.data(LogSettingsOverrideModel::KindRole).toInt()) == Kind::override) {
            deleteOverride(static_cast<std::size_t>(current.data(LogSettingsOverrideModel::PositionRole).toULongLong()));
            return true;
        }
        // Space does the same as Enter. Returning true keeps the list from handling the key a
        // second time.
        if (current.isValid() && key == Qt::Key_Space) {
            choose(current);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Throws away the editor and its delete button and makes new ones for the current choice. It can
// run twice for one action, once through the watch and once directly, and the second run just
// replaces the first one's widgets.
void LogSettingsDialog::rebuildPanes() {
    RuntimeSettings* settings = editedSettings();
    const auto selection = m_store.read(overrideSelectionProvider);
    m_model->reset(settings, selection);
    // deleteLater is needed because this can run inside a signal of a widget being replaced, such
    // as a click on "Delete Override". Hiding it first takes it off the screen until the event
    // loop deletes it.
    if (m_editor) {
        m_editor->hide();
        m_editor->deleteLater();
        m_editor = nullptr;
    }
    if (m_deleteOverride) {
        m_deleteOverride->hide();
        m_deleteOverride->deleteLater();
        m_deleteOverride = nullptr;
    }
    // With no settings loaded the list has still been reset above, and both pointers stay null.
    if (!settings)
        return;
    LogSettingsOverride* chosen = selectedOverride(*settings, selection);
    // A reference into the dialog's copy and not a copy of its own: this is how changes in the
    // editor reach what save() sends.
    LogSettings& edited = chosen ? chosen->logSettings : settings->logSettings;
    const bool isMethodOverride = chosen && chosen->method.has_value();
    m_editor = new LogSettingsEditor(edited, isMethodOverride, m_editorHolder);
    m_editorHolder->layout()->addWidget(m_editor);
    if (chosen) {
        m_deleteOverride = new QPushButton(QStringLiteral("Delete Override"), m_editorHolder);
        m_deleteOverride->setAutoDefault(false);
        // Kept by value for the click handler. The number stays right because adding or deleting
        // an override rebuilds this button too.
        const std::size_t position = *selection;
        connect(m_deleteOverride, &QPushButton::clicked, this, [this, position] { deleteOverride(position); });
        m_editorHolder->layout()->addWidget(m_deleteOverride);
        m_editorHolder->layout()->setAlignment(m_deleteOverride, Qt::AlignLeft);
    }
    orderTabStops();
}

void LogSettingsDialog::addOverride(const std::string& endpoint, const std::optional<std::string>& method) {
    RuntimeSettings* settings = editedSettings();
    if (!settings)
        return;
    // The app:: prefix is needed, as the member function of the same name hides the free one. The
    // returned position becomes the choice, so the override opens in the editor at once.
    const std::size_t position = app::addOverride(*settings, endpoint, method);
    m_store.set(overrideSelectionProvider, std::optional<std::size_t>(position));
    // The editor is made afresh: adding may have reallocated the list even when the choice kept its
    // position.
    rebuildPanes();
}

// Changes only the dialog's copy, so Cancel still undoes it. The choice falls back to Global, as
// the old position may now belong to another override or to none.
void LogSettingsDialog::deleteOverride(std::size_t position) {
    RuntimeSettings* settings = editedSettings();
    if (!settings)
        return;
    app::deleteOverride(*settings, position);
    m_store.set(overrideSelectionProvider, std::optional<std::size_t>());
    // Needed even if Global was already chosen, as when the close mark deletes an override that is
    // not being edited: the list must lose its row.
    rebuildPanes();
}

void LogSettingsDialog::clearLogs() {
    if (!confirmClearLogs(this))
        return;
    // The dialog stays open; the sessions page behind it reloads once the logs are gone.
    [](cells::Store* store, QPointer<QWidget> anchor) -> QCoro::Task<void> {
        // Store and anchor are parameters and not captures: a coroutine keeps its parameters in
        // its own frame, while captures would be gone with the temporary lambda at the end of this
        // statement.
        try {
            co_await clearAllLogs(*store);
        } catch (const std::exception& e) {
            showNotice(anchor, QStringLiteral("Clear Logs"),
                       QStringLiteral("The logs could not be cleared: ") + QString::fromUtf8(e.what()));
        }
    }(&m_store, QPointer<QWidget>(this));
}

void LogSettingsDialog::save() {
    const RuntimeSettings* settings = editedSettings();
    if (!settings)
        return;
    // The notice hangs on the parent window, because the dialog itself is closed by the time a
    // failure is known.
    QPointer<QWidget> anchor(parentWidget());
    // The call runs on after the dialog has closed; nothing waits for it.
    [](cells::Store* store, RuntimeSettings settings, QPointer<QWidget> anchor) -> QCoro::Task<void> {
        // The settings were passed by value, so the coroutine owns its copy and may move it on
        // after the dialog is destroyed.
        try {
            co_await saveRuntimeSettings(*store, std::move(settings));
        } catch (const std::exception& e) {
            showNotice(anchor, QStringLiteral("Log Settings"),
                       QStringLiteral("The log settings could not be saved: ") + QString::fromUtf8(e.what()));
        }
    }(&m_store, *settings, anchor);
    // Closes without waiting for the outcome; a failed save shows up only as the notice.
    accept();
}

// Runs its own event loop and returns once the question is answered. Escape or closing the window
// rejects the dialog and so counts as a no.
bool confirmClearLogs(QWidget* parent) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Clear Logs"));
    dialog.setFixedWidth(scaledToFont(300, &dialog));
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QLabel(QStringLiteral("Are you sure you want to clear all logs?"), &dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    // "Cancel" then "Clear" on every platform.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    auto* clear = new QPushButton(QStringLiteral("Clear"), &dialog);
    cancel->setAutoDefault(false);
    clear->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(clear);
    layout->addLayout(buttons);
    QObject::connect(clear, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    return dialog.exec() == QDialog::Accepted;
}

// The dialog lives on the stack and is destroyed on return, so work started from it must not rely
// on it afterwards.
void showLogSettingsDialog(QWidget* parent, cells::Store& store) {
    LogSettingsDialog dialog(store, parent);
    dialog.exec();
}

} // namespace quorvane::app
