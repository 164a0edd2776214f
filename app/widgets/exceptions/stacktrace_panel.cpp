/*
 * Shows a stack trace as a list of two-line entries whose locations can be links into an editor.
 * The panel keeps the raw trace and rebuilds the model from it whenever simplification is
 * switched; the current project supplies the prefix that decides which frames are links. The
 * delegate both paints the entries and tells the panel where a link's text lies, so that mouse
 * hits match what is drawn. Clicks, keys and the context menu all end in openFrame, which flashes
 * the link, calls the editor and shows a small dialog if that fails.
 */
#include "app/widgets/exceptions/stacktrace_panel.h"

#include "app/widgets/common/accessibility.h"

#include "app/business/app_services.h"
#include "app/business/app_state.h"
#include "app/business/console.h"
#include "app/models/stack_frame_list_model.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/widgets/common/containers.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quorvane::app {

namespace {

struct EntryFonts {
    QFont member, location;
    QColor memberColor;
};

EntryFonts entryFonts(const QWidget* view) {
    const Fonts& fonts = Fonts::of(view);
    return {fonts.codeStyle.font, fonts.smallCodeStyle.font, fonts.codeStyle.color};
}

// Secondary text: the text colour, softened.
QColor smallTextColor(const QPalette& palette) {
    QColor c = palette.color(QPalette::Text);
    c.setAlphaF(0.7);
    return c;
}

} // namespace

QString elideLocation(const QString& location, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(location) <= width)
        return location;
    // The file name and what follows it (" line:column") stay; the directories give way first.
    const qsizetype space = location.lastIndexOf(u' ');
    const QStringView library = QStringView(location).left(space < 0 ? location.size() : space);
    // Both kinds of separator count. Without one the result is -1, the head is empty and the whole
    // location is treated as the tail.
    const qsizetype slash = std::max(library.lastIndexOf(u'/'), library.lastIndexOf(u'\\'));
    const QString tail = location.mid(std::max<qsizetype>(slash, 0)); // from the last separator on
    const QString head = location.left(std::max<qsizetype>(slash, 0));
    const QString ellipsis(QChar(0x2026));
    if (!head.isEmpty()) {
        const int room = width - metrics.horizontalAdvance(tail);
        if (room >= metrics.horizontalAdvance(ellipsis)) {
            QString shown = metrics.elidedText(head, Qt::ElideRight, room);
            if (shown.isEmpty())
                shown = ellipsis;
            return shown + tail;
        }
    }
    // Not even the file name fits: keep its end, where the line and column are.
    return metrics.elidedText(tail, Qt::ElideLeft, width);
}

// ---------------------------------------------------------------------------------------------

StackTraceEntry::StackTraceEntry(QListView* view) : QStyledItemDelegate(view), m_view(view) {}

// The 1 at the end is the line that divides the rows. The panel multiplies this height by the
// number of rows, so it must stay the same for every row.
int StackTraceEntry::rowHeight() const {
    const EntryFonts f = entryFonts(m_view);
    return 2 * kPadY + QFontMetrics(f.member).lineSpacing() + QFontMetrics(f.location).lineSpacing() + 1;
}

QSize StackTraceEntry::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // As wide as the list, whatever width it had when the rows were first laid out.
    return {std::max(1, m_view->viewport()->width()), rowHeight()};
}

// The area of the location's text, not of the whole row, in the viewport coordinates that mouse
// events also use. It has to follow the offsets in paint(), or the pointer and the flash would
// miss the drawn text.
QRect StackTraceEntry::locationRect(const QModelIndex& index) const {
    const EntryFonts f = entryFonts(m_view);
    const QFontMetrics small(f.location);
    const QRect row = m_view->visualRect(index);
    const int width = std::min(small.horizontalAdvance(shownLocation(index)), textWidth());
    return {row.left() + kPadX, row.top() + kPadY + QFontMetrics(f.member).lineSpacing(), width,
            small.lineSpacing()};
}

// Elides with the same font and width as paint(), so the measured text is the drawn one.
QString StackTraceEntry::shownLocation(const QModelIndex& index) const {
    const QFontMetrics small(entryFonts(m_view).location);
    return elideLocation(index.data(StackFrameListModel::LocationRole).toString(), small, textWidth());
}

int StackTraceEntry::textWidth() const {
    // The list's own width: rows laid out while it was wider keep their old rectangles.
    return std::max(0, m_view->viewport()->width() - 2 * kPadX);
}

void StackTraceEntry::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = m_view->palette();
    const QRect r = option.rect;
    if (option.state & QStyle::State_HasFocus) {
        QColor focus = palette.color(QPalette::Highlight);
        focus.setAlphaF(0.12);
        painter->fillRect(r, focus);
        accessibility::paintFocusRing(*painter, QRectF(r), palette, 2);
    }

    const EntryFonts f = entryFonts(m_view);
    const QFontMetrics memberMetrics(f.member);
    const QFontMetrics locationMetrics(f.location);
    const int available = textWidth();

    painter->setFont(f.member);
    painter->setPen(f.memberColor);
    const QString member = index.data(Qt::DisplayRole).toString();
    painter->drawText(QPoint(r.left() + kPadX, r.top() + kPadY + memberMetrics.ascent()),
                      memberMetrics.elidedText(member, Qt::ElideRight, available));

    const bool link = index.data(StackFrameListModel::IsLinkRole).toBool();
    const QString location = index.data(StackFrameListModel::LocationRole).toString();
    QFont locationFont = f.location;
    if (link) {
        const QColor blue = accentColors(brightnessOf(m_view)).blue;
        const qreal level = highlightLevel(index.row());
        if (level > 0) {
            QColor ground = blue;
            // The tint fades with the level: 0.2 at the start, 0.1 at level 0.5, and none at 0.
            ground.setAlphaF(0.2 * level);
            painter->fillRect(locationRect(index), ground);
        }
        locationFont.setUnderline(true);
        painter->setPen(blue);
    } else {
        painter->setPen(smallTextColor(palette));
    }
    painter->setFont(locationFont);
    const int locationTop = r.top() + kPadY + memberMetrics.lineSpacing();
    painter->drawText(QPoint(r.left() + kPadX, locationTop + locationMetrics.ascent()),
                      elideLocation(location, locationMetrics, available));

    // The last row has no divider, as the box's border closes the list. QRect::bottom() is the
    // last pixel row inside the entry, so adding 0.5 centres the line on it.
    if (index.row() < index.model()->rowCount() - 1) {
        painter->setPen(QPen(palette.color(QPalette::Mid), 1));
        painter->drawLine(QPointF(r.left(), r.bottom() + 0.5), QPointF(r.right() + 1, r.bottom() + 0.5));
    }
    painter->restore();
}

// Starts the flash of a link at full strength and lets it fade to nothing. A fade still running
// for the row is stopped and replaced, so a second click starts over instead of having two fades
// write the same level.
void StackTraceEntry::highlightLink(int row) {
    if (QPointer<QVariantAnimation> running = m_animations.value(row)) {
        running->stop();
        running->deleteLater();
    }
    auto* fade = new QVariantAnimation(this);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setDuration(kFadeMs);
    m_levels[row] = 1.0;
    connect(fade, &QVariantAnimation::valueChanged, this, [this, row, fade](const QVariant& value) {
        // A fade that is no longer the row's entry has been replaced or cleared, and a late signal
        // from it must not overwrite the newer level.
        if (m_animations.value(row) != fade)
            return;
        m_levels[row] = value.toReal();
        m_view->viewport()->update();
    });
    connect(fade, &QVariantAnimation::finished, this, [this, row, fade] {
        if (m_animations.value(row) == fade) {
            m_levels.remove(row);
            m_animations.remove(row);
        }
        fade->deleteLater();
        m_view->viewport()->update();
    });
    // Entered before start(), because the handlers ignore a fade that is not the row's entry.
    m_animations[row] = fade;
    fade->start();
    m_view->viewport()->update();
}

// Levels and fades are kept by row number. Once the model holds other frames, a leftover fade
// would tint whatever frame has moved into its row, so rebuild() calls this before it sets the
// trace.
void StackTraceEntry::clearHighlights() {
    for (const auto& fade : std::as_const(m_animations)) {
        if (fade) {
            fade->stop();
            fade->deleteLater();
        }
    }
    m_animations.clear();
    m_levels.clear();
}

// ---------------------------------------------------------------------------------------------

StackTracePanel::StackTracePanel(const QString& stackTrace, cells::Store& store, QWidget* parent)
    : QWidget(parent), m_store(store), m_trace(stackTrace) {
    m_model = new StackFrameListModel(this);
    m_list = new QListView;
    m_list->setModel(m_model);
    m_entry = new StackTraceEntry(m_list);
    m_list->setItemDelegate(m_entry);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setAccessibleName(QStringLiteral("Stack trace"));
    m_list->viewport()->setAutoFillBackground(false);
    // Mouse events arrive at the viewport but key events at the list itself, so both need the
    // filter.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    connect(m_list, &QWidget::customContextMenuRequested, this, &StackTracePanel::showContextMenu);

    auto* box = new RoundedContainer(m_list, QMargins(1, 1, 1, 1));

    m_simplify = new QCheckBox(QStringLiteral("Simplify stack trace"));
    QFont small = m_simplify->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_simplify->setFont(small);
    // Set before the signal is connected, so the initial state doesn't call setSimplified.
    m_simplify->setChecked(m_simplified);
    connect(m_simplify, &QCheckBox::toggled, this, &StackTracePanel::setSimplified);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(box);
    layout->addSpacing(8);
    layout->addWidget(m_simplify, 0, Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // The prefix follows the current project: switching projects changes which frames are links.
    store.watch(this, projectProvider, [this] { updatePrefix(true); });
    // The prefix goes in before the first rebuild, and silently, because rebuild() prints it once
    // there are rows.
    updatePrefix(false);
    rebuild();
}

// Serves both the check box and callers. When a caller changes the value, setChecked emits toggled
// and this is entered again; by then m_simplified already has the new value, so the inner call
// returns at the first test.
void StackTracePanel::setSimplified(bool simplified) {
    if (simplified == m_simplified)
        return;
    m_simplified = simplified;
    if (m_simplify->isChecked() != simplified)
        m_simplify->setChecked(simplified);
    rebuild();
}

void StackTracePanel::updatePrefix(bool announce) {
    const ProjectPtr project = m_store.read(projectProvider);
    const QString prefix =
        QString::fromStdString(stack_trace::serverPackagePrefix(project ? std::optional(project->name.toStdString())
                                                                        : std::nullopt));
    // Switching between projects that give the same prefix leaves the model alone and prints
    // nothing.
    if (prefix == m_model->prefix())
        return;
    m_model->setPrefix(prefix);
    // The entries are drawn anew with the new prefix.
    if (announce && m_model->rowCount() > 0)
        printLine(QStringLiteral("serverPackagePrefix: ") + prefix);
}

// The order matters: fades belong to the old rows and go first, and the height is fitted last
// because it depends on the new number of rows.
void StackTracePanel::rebuild() {
    m_entry->clearHighlights();
    m_model->setTrace(m_trace, m_simplified);
    if (m_model->rowCount() > 0)
        printLine(QStringLiteral("serverPackagePrefix: ") + m_model->prefix());
    fitHeight();
}

void StackTracePanel::fitHeight() {
    // The list grows with its frames; the framed box (one unit of border around it) stops at 200.
    const int content = m_model->rowCount() * m_entry->rowHeight();
    // With rows of 40 and a scaled limit of 200, three frames take 120 and ten are held to 198 and
    // scroll. No frames give a height of 0.
    m_list->setFixedHeight(std::min(content, scaledToFont(kMaxListHeight, this) - 2));
    updateGeometry();
}

// Ignores rows out of range and frames that aren't links, so callers may pass a row number without
// checking it. The context menu's row, for one, is taken before the menu opens.
void StackTracePanel::openFrame(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex index = m_model->index(row, 0);
    if (!index.data(StackFrameListModel::IsLinkRole).toBool())
        return;
    // Flashed before the checks below, so the click is answered visibly even when there is no
    // project or helper to open the file with.
    m_entry->highlightLink(row);

    const ProjectPtr project = m_store.read(projectProvider);
    if (!project || project->path.isEmpty())
        return;
    PlatformHelpers* helpers = platformHelpers(m_store);
    if (!helpers)
        return;
    // An invalid value becomes an empty optional, so a missing line or column isn't passed on as
    // 0.
    const auto number = [&](int role) {
        const QVariant v = index.data(role);
        return v.isValid() ? std::optional<int>(v.toInt()) : std::nullopt;
    };
    const bool opened = helpers->openVSCode(number(StackFrameListModel::ColumnRole),
                                            index.data(StackFrameListModel::FileRole).toString(),
                                            number(StackFrameListModel::LineRole), project->path);
    if (!opened)
        showOpenFailedLinkDialog(this);
}

bool StackTracePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport()) {
        // Gives the index only when the position is on the drawn text of a link; the blank part of
        // the row and the member line above it don't count.
        const auto linkAt = [this](const QPoint& position) {
            const QModelIndex index = m_list->indexAt(position);
            return index.isValid() && index.data(StackFrameListModel::IsLinkRole).toBool() &&
                           m_entry->locationRect(index).contains(position)
                       ? index
                       : QModelIndex();
        };
        if (event->type() == QEvent::MouseMove) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (linkAt(mouse->position().toPoint()).isValid())
                m_list->viewport()->setCursor(Qt::PointingHandCursor);
            else
                m_list->viewport()->unsetCursor();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex link = linkAt(mouse->position().toPoint());
            if (mouse->button() == Qt::LeftButton && link.isValid()) {
                openFrame(link.row());
                return true;
            }
        }
    } else if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
            // Without a current row the key is not consumed and goes on to the list.
            if (m_list->currentIndex().isValid()) {
                openFrame(m_list->currentIndex().row());
                return true;
            }
        } else if (key->matches(QKeySequence::Copy)) {
            // Copies the trace as it was given, whether or not the list shows it simplified.
            QApplication::clipboard()->setText(m_trace);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Off the rows the menu offers only the whole trace; the frame and editor actions need a row, the
// latter one with a link. exec() waits until the menu closes, so the menu can live on the stack.
void StackTracePanel::showContextMenu(const QPoint& position) {
    const QModelIndex index = m_list->indexAt(position);
    QMenu menu(this);
    if (index.isValid()) {
        // The text is taken now and captured by value, so the action doesn't depend on the index
        // still being valid while the menu is open.
        const QString frameText = index.data(Qt::DisplayRole).toString() + u'\n' +
                                  index.data(StackFrameListModel::LocationRole).toString();
        connect(menu.addAction(icons::themed(icons::glyph::copy, this), QStringLiteral("Copy Frame")), &QAction::triggered,
                this, [frameText] { QApplication::clipboard()->setText(frameText); });
    }
    connect(menu.addAction(QStringLiteral("Copy Stack Trace")), &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(m_trace); });
    if (index.isValid() && index.data(StackFrameListModel::IsLinkRole).toBool()) {
        menu.addSeparator();
        const int row = index.row();
        connect(menu.addAction(icons::themed(icons::glyph::openInNew, this), QStringLiteral("Open in Visual Studio Code")),
                &QAction::triggered, this, [this, row] { openFrame(row); });
    }
    menu.exec(m_list->viewport()->mapToGlobal(position));
}

// ---------------------------------------------------------------------------------------------

const QString& OpenFailedLinkDialog::title() {
    static const QString text = QStringLiteral("Failed to Open Visual Studio Code");
    return text;
}

const QString& OpenFailedLinkDialog::message() {
    static const QString text = QStringLiteral(
        "Make sure that you have Visual Studio Code's command line utilities installed to use this feature.");
    return text;
}

OpenFailedLinkDialog::OpenFailedLinkDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(title());
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(scaledToFont(500, this));
    auto* text = new QLabel(message());
    text->setWordWrap(true);
    auto* buttons = new QDialogButtonBox;
    QPushButton* done = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    done->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);
    layout->addWidget(text);
    layout->addWidget(buttons);
    // Installed on the application, the filter sees events for its other windows too, which is how
    // a click outside is noticed. The destructor takes it off again.
    qApp->installEventFilter(this);
}

OpenFailedLinkDialog::~OpenFailedLinkDialog() { qApp->removeEventFilter(this); }

bool OpenFailedLinkDialog::eventFilter(QObject* watched, QEvent* event) {
    // Outside the dialog a click closes it and goes no further; keys go nowhere else while it is up.
    const auto type = event->type();
    // The visibility test matters after reject(): the dialog is hidden but its filter stays
    // installed until it is deleted, and input must reach the other windows again.
    if (isVisible() && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
                        type == QEvent::KeyPress || type == QEvent::KeyRelease)) {
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() != this) {
            // Only the press closes the dialog. Double clicks and keys aimed elsewhere are
            // swallowed without closing it, while its own widgets get their events as usual.
            if (type == QEvent::MouseButtonPress)
                reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

OpenFailedLinkDialog* showOpenFailedLinkDialog(QWidget* parent) {
    // The parent is the whole window rather than the given widget, so the dialog doesn't vanish
    // with a panel inside that window. It deletes itself on closing, so the returned pointer is
    // good only until then.
    auto* dialog = new OpenFailedLinkDialog(parent ? parent->window() : nullptr);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

} // namespace quorvane::app
