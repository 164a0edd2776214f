#include "app/quorvane_gui_app.h"

#include "app/business/console.h"
#include "app/first_frame_watch.h"
#include "app/platforms/app_icon.h"
#include "app/platforms/desktop_services.h"
#include "app/platforms/system_keyboard_state.h"
#include "app/theme/theme.h"
#include "app/widgets/common/accessibility.h"
#include "app/widgets/dialogs/project_manager.h"
#include "app/widgets/navigation/main_page.h"
#include "app/widgets/navigation/sign_in_page.h"
#include "app/widgets/navigation/window_state.h"
#include "quorvane_client/wait.h"

#include <QApplication>
#include <QLocale>
#include <QPainter>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <exception>
#include <iostream>

namespace quorvane::app {

namespace {

QString keySet(const QStringList& keys) {
    return QStringLiteral("{") + keys.join(QStringLiteral(", ")) + QStringLiteral("}");
}

// A picture of the window's old look over the window, fading out while the new look shows through.
class ThemeCrossFade : public QWidget {
public:
    ThemeCrossFade(QWidget* window, QPixmap before, int durationMs) : QWidget(window), m_before(std::move(before)) {
        setObjectName(QStringLiteral("themeCrossFade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(window->rect());
        auto* fade = new QVariantAnimation(this);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setDuration(durationMs);
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_opacity = value.toReal();
            update();
        });
        connect(fade, &QVariantAnimation::finished, this, &QObject::deleteLater);
        raise();
        show();
        fade->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        painter.drawPixmap(0, 0, m_before);
    }

private:
    QPixmap m_before;
    qreal m_opacity = 1.0;
};

} // namespace

void describeApplication() {
    QApplication::setApplicationName(QStringLiteral("Quorvane Insights"));
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    // Lets the desktop match the windows to the installed quorvane-insights.desktop entry.
    QApplication::setDesktopFileName(QStringLiteral("quorvane-insights"));
    QApplication::setWindowIcon(applicationIcon());
}

std::unique_ptr<QuorvaneGuiApp> startProgram(qint64 startedAtMs, int& failureStatus) {
    describeApplication();
    FirstFrame firstFrame = FirstFrame::none;
    if (const auto error = readFirstFrameOption(QApplication::arguments(), firstFrame)) {
        std::cerr << error->toStdString() << std::endl;
        failureStatus = 2;
        return nullptr;
    }
    const std::shared_ptr<const AppServices> services = desktopServices();
    std::shared_ptr<const StartupState> startup;
    try {
        startup = client::waitForTask(QuorvaneGuiApp::initialize(services));
    } catch (const std::exception& e) {
        std::cerr << "Start-up failed: " << e.what() << std::endl;
        failureStatus = 1;
        return nullptr;
    }
    auto root = std::make_unique<QuorvaneGuiApp>(services, std::move(startup));
    watchFirstFrame(root->window(), startedAtMs, firstFrame);
    root->show();
    return root;
}

QCoro::Task<std::shared_ptr<const StartupState>> QuorvaneGuiApp::initialize(std::shared_ptr<const AppServices> services) {
    const SystemKeyboardState keyboard;
    co_return co_await initialize(std::move(services), keyboard);
}

QCoro::Task<std::shared_ptr<const StartupState>> QuorvaneGuiApp::initialize(std::shared_ptr<const AppServices> services,
                                                                             const KeyboardState& keyboard) {
    // The application object and the services start-up needs must exist; then the fonts load.
    if (!QCoreApplication::instance())
        throw std::logic_error("The application object must exist before start-up");
    if (!services || !services->preferences || !services->clock)
        throw std::logic_error("The application's services need at least a preference store and a clock");
    Fonts::load();
    auto startup = std::make_shared<StartupState>();

    // Query text is shown as plain monospaced text, so no syntax highlighter is prepared.

    // The keys held down right now, for the console.
    printLine(QStringLiteral("Physical pressed keys: ") + keySet(keyboard.physicalPressedKeys()));
    printLine(QStringLiteral("Logical pressed keys: ") + keySet(keyboard.logicalPressedKeys()));

    // Remembered projects, unless Alt is held; the preference store itself is left untouched then.
    if (keyboard.isAltPressed()) {
        printLine(QStringLiteral("Resetting preferences"));
    } else {
        startup->projects = co_await loadProjectsFromPrefs(*services->preferences);
        startup->project = co_await loadCurrentProjectFromPrefs(*services->preferences, startup->projects);
    }

    // Without a project to open, the project manager opens after the first frame of the home view.
    startup->showProjectManager = startup->project == nullptr;

    // The account session, last: it may need everything above.
    if (services->accountSession)
        startup->account = co_await services->accountSession(*services);
    co_return startup;
}

QuorvaneGuiApp::QuorvaneGuiApp(std::shared_ptr<const AppServices> services, std::shared_ptr<const StartupState> startup)
    : m_store(std::make_unique<cells::Store>()) {
    provideServices(*m_store, std::move(services));
    provideStartup(*m_store, std::move(startup));
    m_window = std::make_unique<QuorvaneGuiAppConsumer>(*m_store);
}

QuorvaneGuiApp::~QuorvaneGuiApp() {
    // Views go before the cells they watch.
    m_window.reset();
    m_store.reset();
}

void QuorvaneGuiApp::show() { m_window->show(); }

QuorvaneGuiAppConsumer::QuorvaneGuiAppConsumer(cells::Store& store, QWidget* parent)
    : QMainWindow(parent), m_store(store) {
    setWindowTitle(QStringLiteral("Quorvane"));
    accessibility::install();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    m_store.watch(this, themeModeProvider, [this] { applyThemeFromCells(); });
    m_store.watch(this, targetPlatformProvider, [this] { applyThemeFromCells(); });
    applyThemeFromCells();
    // The platform tells of a new desktop theme or palette by these events.
    qApp->installEventFilter(this);
    // The sign-in gate: the sign-in page while nobody is signed in, the home view otherwise.
    setCentralWidget(new SignInGate(m_store, [this](QWidget* parent) { return new Home(m_store, parent); }, this));
    resize(1280, 800);
    // The size, place and maximised state of the previous run, when there was one.
    new WindowStateKeeper(this, appServices(m_store).preferences);
}

void QuorvaneGuiAppConsumer::applyThemeFromCells() {
    // The target platform only chooses the control set's look; one set serves every platform here.
    const Brightness target = effectiveBrightness(m_store.read(themeModeProvider));
    if (isVisible() && brightnessOf(this) != target) {
        delete m_crossFade.data();
        m_crossFade = new ThemeCrossFade(this, grab(), themeFadeMs);
    }
    applyTheme(target);
}

bool QuorvaneGuiAppConsumer::eventFilter(QObject* watched, QEvent* event) {
    const bool fromPlatform =
        event->type() == QEvent::ThemeChange ||
        (event->type() == QEvent::ApplicationPaletteChange && watched == qApp && !changingApplicationPalette());
    if (fromPlatform && !m_systemCheckPending) {
        // Every window hears of it: look once, when the platform is done.
        m_systemCheckPending = true;
        QMetaObject::invokeMethod(this, &QuorvaneGuiAppConsumer::followSystemTheme, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

void QuorvaneGuiAppConsumer::followSystemTheme() {
    m_systemCheckPending = false;
    if (m_store.read(themeModeProvider) != ThemeMode::system)
        return;
    readSystemBrightness();
    applyThemeFromCells();
}

Home::Home(cells::Store& store, QWidget* parent) : QWidget(parent), m_store(store) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new MainPage(m_store, this));
}

void Home::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_firstFrameSeen)
        return;
    m_firstFrameSeen = true;
    if (!m_store.read(shouldShowProjectManagerProvider))
        return;
    QPointer<Home> self(this);
    cells::Store::addPostFrameCallback([self] {
        if (!self || !self->m_store.read(shouldShowProjectManagerProvider))
            return;
        self->m_store.set(shouldShowProjectManagerProvider, false);
        showProjectManagerDialog(self, self->m_store);
    });
}

} // namespace quorvane::app
