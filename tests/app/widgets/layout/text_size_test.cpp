// The window at a larger application font: every screen of the screenshot tour is walked, and on each
// no label, button, drop-down or field is smaller than its text needs, no table row is lower than a
// line of text, no column header cuts its title, and no two controls side by side overlap.

#include "widgets/logs/logs_fixture.h"

#include "app/business/account_session.h"
#include "app/business/app_state.h"
#include "app/business/health_data.h"
#include "app/business/session_log.h"
#include "app/quorvane_gui_app.h"
#include "app/screenshots/tour.h"
#include "gui_client/credential_store.h"
#include "quorvane_client/wait.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>

#include <map>

namespace quorvane::app::testing {
namespace {

// Measures the visible widgets of a window after layout and compares each with the size its text
// needs at the current font. The free functions up to layoutProblems are the measuring half: they
// turn every mismatch into one line of text, so an empty list means the window passed. The
// parameterized fixture scales the application font before the window exists, and the test then
// prepares user, project and account state. Each scene is set up, waited for, measured and torn
// down in turn, all in the same window, so a scene starts from what the one before it left.
QString describe(const QWidget* w) {
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    else if (auto* combo = qobject_cast<const QComboBox*>(w))
        text = combo->currentText();
    QString path;
    // Prepending while climbing puts the outermost widget first, giving for example
    // /QDialog/QWidget/QPushButton#ok "Save".
    for (const QWidget* p = w; p; p = p->parentWidget())
        path.prepend(QLatin1Char('/') + QString::fromLatin1(p->metaObject()->className()) +
                     (p->objectName().isEmpty() ? QString() : QLatin1Char('#') + p->objectName()));
    return path + (text.isEmpty() ? QString() : QStringLiteral(" \"") + text.left(40) + QLatin1Char('"'));
}

// Reads like " is 60x14, needs 72x18". Callers pass 0 or 1 for a dimension they do not check.
QString sizes(const QSize& has, const QSize& needs) {
    return QStringLiteral(" is %1x%2, needs %3x%4")
        .arg(has.width())
        .arg(has.height())
        .arg(needs.width())
        .arg(needs.height());
}

// Decides what takes part in the overlap and outside-parent checks. Plain containers are left out,
// so a panel lying over another is not reported.
bool isControl(const QWidget* w) {
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QAbstractItemView*>(w);
}

// Whether `w` lies in the scrolled content of a scroll area (where being cut by the viewport is
// what scrolling is for).
bool inScrolledContent(const QWidget* w) {
    // The match is on the viewport, not on the scroll area itself: a widget placed directly in the
    // area, beside the viewport, does not count as scrolled. The climb goes on to the top, so any
    // scroll area further out counts too.
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p)
            return true;
    return false;
}

// The width a drop-down needs to show its current choice uncut.
int comboWidthFor(const QComboBox* combo) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.currentText = combo->currentText();
    option.currentIcon = combo->itemIcon(combo->currentIndex());
    // The content is the text plus, with an icon, the icon's width and a gap of 4: text 80 wide
    // with a 16 pixel icon makes 100. The style then adds its own frame and arrow.
    QSize content(combo->fontMetrics().horizontalAdvance(combo->currentText()), combo->fontMetrics().height());
    if (!option.currentIcon.isNull())
        content.rwidth() += combo->iconSize().width() + 4;
    return combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, content, combo).width();
}

// What is wrong with the controls of the top-level widget `top`, one line each.
QStringList layoutProblems(QWidget* top) {
    QStringList problems;
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    // findChildren leaves out the widget it is called on, and without `top` in the list the
    // overlap check would miss the controls placed directly in the window.
    widgets.prepend(top);
    for (QWidget* w : widgets) {
        // A child dialog is also found by findChildren but belongs to another window, so it is
        // passed over here and needs a call of its own.
        if (!w->isVisible() || w->window() != top || w->width() <= 0 || w->height() <= 0)
            continue;
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            // A wrapped label has no fixed width need, so its width need is 1 and the check rests
            // on the height its text takes at the present width.
            const QSize needs = label->wordWrap() ? QSize(1, label->heightForWidth(label->width()))
                                                  : label->minimumSizeHint();
            // A label whose horizontal policy is Ignored has given up its claim to its text's
            // width, so it is exempt, from the height check as well.
            if (label->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored &&
                (label->width() < needs.width() || label->height() < needs.height()))
                problems << QStringLiteral("cut label ") + describe(w) + sizes(w->size(), needs);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !qobject_cast<QLineEdit*>(w->parentWidget())) {
            // (A field's own inner buttons are sized by the field.)
            // (A painted button without a minimum states its need in its size hint.)
            const QSize needs = button->minimumSizeHint().isValid() ? button->minimumSizeHint() : button->sizeHint();
            if (needs.isValid() && (w->width() < needs.width() || w->height() < needs.height()))
                problems << QStringLiteral("cut button ") + describe(w) + sizes(w->size(), needs);
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            const QSize needs(comboWidthFor(combo), combo->minimumSizeHint().height());
            if (w->width() < needs.width() || w->height() < needs.height())
                problems << QStringLiteral("cut drop-down ") + describe(w) + sizes(w->size(), needs);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w); edit && !qobject_cast<QComboBox*>(w->parentWidget())) {
            // Only the height is checked, because a field scrolls text that is longer than it is
            // wide.
            const int needs = edit->minimumSizeHint().height();
            if (w->height() < needs)
                problems << QStringLiteral("low field ") + describe(w) + sizes(w->size(), QSize(0, needs));
        } else if (auto* header = qobject_cast<QHeaderView*>(w); header && header->orientation() == Qt::Horizontal) {
            // A section the user can see must show its whole title (the last one may be cut by the edge).
            for (int visual = 0; visual < header->count(); ++visual) {
                // Columns can be moved, so the position on screen is mapped to the model's column
                // before asking for size and title.
                const int logical = header->logicalIndex(visual);
                // Only sections wholly in sight are judged. At position 700 with size 120 in a
                // header 800 wide, a section ends at 820 and is skipped.
                if (header->isSectionHidden(logical) || header->sectionViewportPosition(logical) < 0 ||
                    header->sectionViewportPosition(logical) + header->sectionSize(logical) > header->width())
                    continue;
                const QString title = header->model()->headerData(logical, Qt::Horizontal).toString();
                // This is the bare text width without the style's margins, so it is the least a
                // title can need.
                const int needs = header->fontMetrics().horizontalAdvance(title);
                if (!title.isEmpty() && header->sectionSize(logical) < needs)
                    problems << QStringLiteral("cut column title \"") + title + QStringLiteral("\" in ") + describe(w) +
                                    sizes(QSize(header->sectionSize(logical), header->height()),
                                          QSize(needs, header->fontMetrics().height()));
            }
        }
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            // Every row in sight is at least a line of text high.
            const int line = view->fontMetrics().height();
            // The first 20 rows at most are sampled, through their cell in column 0.
            for (int row = 0; row < std::min(view->model()->rowCount(), 20); ++row) {
                const QRect rect = view->visualRect(view->model()->index(row, 0));
                if (rect.isValid() && rect.intersects(view->viewport()->rect()) && rect.height() < line) {
                    problems << QStringLiteral("low row %1 in ").arg(row) + describe(w) +
                                    sizes(rect.size(), QSize(rect.width(), line));
                    // One low row is enough to report; its neighbours would mostly repeat the same
                    // line.
                    break;
                }
            }
        }
        // A control sticking out of its parent is cut by it (except in scrolled content).
        if (w != top && isControl(w) && !inScrolledContent(w) && !w->parentWidget()->rect().contains(w->geometry()) &&
            !qobject_cast<QAbstractScrollArea*>(w->parentWidget()))
            problems << QStringLiteral("outside its parent ") + describe(w) +
                            QStringLiteral(" at %1,%2 %3x%4 in %5x%6")
                                .arg(w->x())
                                .arg(w->y())
                                .arg(w->width())
                                .arg(w->height())
                                .arg(w->parentWidget()->width())
                                .arg(w->parentWidget()->height());
        // No two visible controls with the same parent overlap.
        QList<QWidget*> siblings;
        // Only direct children are compared, since their geometries share one coordinate system.
        // Each group of siblings is handled once, when the loop reaches its parent.
        for (QObject* child : w->children())
            if (auto* c = qobject_cast<QWidget*>(child); c && c->isVisible() && !c->isWindow() && isControl(c))
                siblings << c;
        // Starting at i + 1 reports a pair once. Controls that merely touch pass: one covering x 0
        // to 99 does not intersect one starting at 100.
        for (qsizetype i = 0; i < siblings.size(); ++i)
            for (qsizetype j = i + 1; j < siblings.size(); ++j)
                if (siblings[i]->geometry().intersects(siblings[j]->geometry()))
                    problems << QStringLiteral("overlap ") + describe(siblings[i]) + QStringLiteral(" and ") +
                                    describe(siblings[j]);
    }
    return problems;
}

// Keeps credentials in memory: the sign-in screens need an account session, not a keyring.
class MemoryCredentialStore final : public gui_client::CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString name) override {
        const auto found = m_values.find(name);
        // A name that was never written, or was removed, gives nullopt, which differs from a
        // stored empty string.
        co_return found == m_values.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    QCoro::Task<void> write(QString name, QString value) override {
        m_values[name] = value;
        co_return;
    }
    QCoro::Task<void> remove(QString name) override {
        m_values.erase(name);
        co_return;
    }

private:
    std::map<QString, QString> m_values;
};

// The parameter is the factor applied to the application font.
class TextSizeTest : public LogsFixture, public ::testing::WithParamInterface<double> {
protected:
    bool simulate() const override { return true; }
    void SetUp() override {
        LogsFixture::SetUp();
        // The parameters run one after another in one process, so without the saved font the
        // factors would multiply: 2.0 after 1.5 would give 3.0.
        m_savedFont = QApplication::font();
        QFont larger = m_savedFont;
        // The fractional point size keeps the factor exact: 9 points at 1.5 become 13.5.
        larger.setPointSizeF(m_savedFont.pointSizeF() * GetParam());
        QApplication::setFont(larger);
    }
    void TearDown() override {
        // The window goes first, while the larger font and what the base fixture set up are still
        // in place.
        m_root.reset();
        QApplication::setFont(m_savedFont);
        LogsFixture::TearDown();
    }

    QFont m_savedFont;
    std::unique_ptr<QuorvaneGuiApp> m_root;
};

TEST_P(TextSizeTest, EveryScreenOfTheTourFitsItsText) {
    m_root = std::make_unique<QuorvaneGuiApp>(m_services);
    cells::Store& store = m_root->store();
    auth_client::UserInfo user;
    user.id = 1;
    user.userIdentifier = "demo@example.com";
    user.userName = "demo";
    user.email = "demo@example.com";
    store.set(userInfoProvider, std::optional<auth_client::UserInfo>(user));
    const auto project =
        store.notifier(projectListProvider).addProject(QString::fromStdString(m_demo.directory.string()));
    ASSERT_TRUE(project);
    store.set(projectProvider, project);
    m_root->window()->resize(1280, 800);
    m_root->show();
    // Nothing can be measured before the window is shown, because layoutProblems skips invisible
    // widgets and would report no problems.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_root->window()));
    // As the tour does: the account session after the root view, signed out, for the sign-in scenes.
    m_services->credentials = std::make_shared<MemoryCredentialStore>();
    // The present startup state is copied, and the copy gets the project and account before it
    // replaces the old state as a whole.
    auto withAccount = std::make_shared<StartupState>(*store.read(startupProvider));
    withAccount->project = project;
    withAccount->account = client::waitForTask(setUpAccountSession(*m_services), std::chrono::seconds(20));
    provideStartup(store, std::move(withAccount));
    store.set(projectProvider, project);

    screenshots::Tour tour(*m_root, QDir(m_dir.path()));
    // Having data is not enough: a reload can still be running while earlier data is there, so
    // both conditions must hold before the first scene.
    ASSERT_TRUE(screenshots::Tour::waitUntil([&] {
        const auto& sessions = store.read(sessionLogProvider);
        return sessions.hasData() && !sessions.isLoading();
    }));
    for (const screenshots::Scene& scene : screenshots::allScenes()) {
        SCOPED_TRACE(scene.name.toStdString());
        if (scene.setup)
            scene.setup(tour);
        // An expectation rather than an assertion, so a scene that is late is still measured and
        // torn down and the later scenes still run. A scene without a ready condition passes at
        // once.
        EXPECT_TRUE(!scene.ready || screenshots::Tour::waitUntil([&] { return scene.ready(tour); }))
            << "not ready in time";
        tour.settle(200);
        QStringList problems = layoutProblems(m_root->window());
        // Open dialogs are windows of their own, which the call for the main window skipped. Other
        // top-level widgets, such as menus, are not measured.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget != m_root->window() && widget->isVisible() && qobject_cast<QDialog*>(widget))
                problems += layoutProblems(widget);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
        if (scene.teardown)
            scene.teardown(tour);
        tour.settle(50);
    }
}

INSTANTIATE_TEST_SUITE_P(FontScales, TextSizeTest, ::testing::Values(1.0, 1.5, 2.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             // Test names may not contain a decimal point, so the factor is
                             // written as a whole percentage: 1.5 becomes Percent150.
                             return "Percent" + std::to_string(static_cast<int>(info.param * 100));
                         });

} // namespace
} // namespace quorvane::app::testing
