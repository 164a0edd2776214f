/*
 * Reads, writes and removes entries of the system's credential store through QtKeychain jobs. An
 * operation creates a job for one entry, suspends until the job has finished, then looks at its
 * error code. Codes that do not count as a normal outcome become a CredentialStoreError carrying
 * the job's own error text.
 */
#include "gui_client/credential_store.h"

#include <memory>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace quorvane::gui_client {

namespace {

// The job may still be emitting its finished signal when the coroutine that owns it resumes and
// ends, so the deletion is left to the event loop.
struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

template <class J> std::unique_ptr<J, JobDeleter> makeJob(const QString& service, const QString& name) {
    std::unique_ptr<J, JobDeleter> job(new J(service));
    // With automatic deletion the job could be gone before its error or text is read; the
    // unique_ptr owns it instead.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(name);
    return job;
}

// Starts the job and resumes when it has finished.
QCoro::Task<void> runJob(QKeychain::Job& job) {
    auto finished = qCoro(&job, &QKeychain::Job::finished);
    job.start();
    co_await finished;
}

[[noreturn]] void fail(const char* what, const QKeychain::Job& job) {
    throw CredentialStoreError(std::string("Credential store: ") + what +
                               " failed: " + job.errorString().toStdString());
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString name) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, name);
    co_await runJob(*job);
    // Tested before the general error check, because a missing entry is an ordinary answer here
    // and must not reach fail().
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        fail("reading an entry", *job);
    co_return job->textData();
}

QCoro::Task<void> KeychainCredentialStore::write(QString name, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, name);
    job->setTextData(value);
    co_await runJob(*job);
    if (job->error() != QKeychain::NoError)
        fail("writing an entry", *job);
}

QCoro::Task<void> KeychainCredentialStore::remove(QString name) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, name);
    co_await runJob(*job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail("removing an entry", *job);
}

} // namespace quorvane::gui_client
