/*
 * Turns off detailed logging whose time is up and tells the user what came of it. A repeating
 * timer, a change of the project configuration and one call queued at construction all lead to
 * check(), which starts a coroutine and returns while that may still be waiting. m_running keeps
 * passes from overlapping, and m_failureShown holds back repeated failure notices until the
 * configuration changes. Results reach the user through show().
 */
#include "app/widgets/logs/detailed_logging_restorer.h"

#include "app/business/config_handler.h"
#include "app/business/kept_session_state.h"

#include <QMessageBox>
#include <QTimer>

namespace quorvane::app {

namespace {
constexpr int kCheckIntervalMs = 15000;
}

DetailedLoggingRestorer::DetailedLoggingRestorer(cells::Store& store, QWidget* anchor)
    : QObject(anchor), m_store(store), m_anchor(anchor), m_timer(new QTimer(this)) {
    m_timer->setInterval(kCheckIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &DetailedLoggingRestorer::check);
    m_timer->start();
    m_store.watch(this, projectConfigProvider, [this] {
        // A changed project configuration may bring a new failure, so the next one is shown again.
        m_failureShown = false;
        // After the change has settled: the connection is read again there.
        QTimer::singleShot(0, this, &DetailedLoggingRestorer::check);
    });
    // Queued rather than called directly, so the creator can connect to noticeShown before the
    // first notice.
    QTimer::singleShot(0, this, &DetailedLoggingRestorer::check);
}

void DetailedLoggingRestorer::check() {
    // A check that comes during a running pass is dropped, not queued; a later tick makes up for
    // it.
    if (m_running)
        return;
    try {
        if (!m_store.read(projectConfigProvider))
            return;
    } catch (const std::exception&) {
        return; // no connection: the project's own error is shown elsewhere
    }
    m_running = true;
    // The lambda object is gone once this statement ends, so the coroutine gets its data as
    // parameters, which live in its frame; captures would dangle after the first suspension.
    [](QPointer<DetailedLoggingRestorer> self, cells::Store* store) -> QCoro::Task<void> {
        std::vector<DetailedLoggingAttempt> attempts;
        QString failure;
        try {
            attempts = co_await restoreDueDetailedLogging(*store);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        // The restorer may have been destroyed during the wait, so no member is touched before
        // this test.
        if (!self)
            co_return;
        // Cleared after failures too; left set, it would block later checks.
        self->m_running = false;
        QStringList done, failed;
        for (const auto& attempt : attempts) {
            if (attempt.outcome)
                done << attempt.outcome->message + u'.';
            else
                failed << attempt.error + u'.';
        }
        if (!failure.isEmpty())
            failed << QStringLiteral("Detailed logging could not be checked: ") + failure;
        if (!done.isEmpty())
            self->show(done.join(u'\n'), false);
        // With one restore failing on three ticks in a row, only the first tick shows a box.
        // Successes are not held back, and a pass with both shows two boxes, the failure last.
        if (!failed.isEmpty() && !self->m_failureShown) {
            self->m_failureShown = true;
            self->show(failed.join(u'\n') + QStringLiteral("\nIt is tried again while the project is connected."),
                       true);
        }
    }(QPointer<DetailedLoggingRestorer>(this), &m_store);
}

void DetailedLoggingRestorer::show(const QString& text, bool warning) {
    // The text is recorded and signalled even when there is no anchor left to show a box over.
    m_lastNotice = text;
    emit noticeShown(text);
    if (!m_anchor)
        return;
    auto* box = new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Information,
                                QStringLiteral("Detailed Logging"), text, QMessageBox::Ok, m_anchor);
    box->setObjectName(QStringLiteral("detailedLoggingNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace quorvane::app
