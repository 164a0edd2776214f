#pragma once

// The operating system's protected credential store, behind a small interface. Entries are text
// values under a name; the application keeps its account key there.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace quorvane::gui_client {

// The credential store could not be read or written (locked, unavailable, access denied).
class CredentialStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The value under `name`, or none when there is no such entry. Throws CredentialStoreError.
    virtual QCoro::Task<std::optional<QString>> read(QString name) = 0;
    // Creates or replaces the entry. Throws CredentialStoreError.
    virtual QCoro::Task<void> write(QString name, QString value) = 0;
    // Removes the entry; an absent entry is not an error. Throws CredentialStoreError.
    virtual QCoro::Task<void> remove(QString name) = 0;
};

// The platform's store through QtKeychain (Secret Service on Linux, Credential Manager on Windows,
// Keychain on macOS). Never falls back to an unprotected file.
class KeychainCredentialStore final : public CredentialStore {
public:
    // `service` groups the application's entries in the store.
    explicit KeychainCredentialStore(QString service = QStringLiteral("Quorvane Insights"));

    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<void> write(QString name, QString value) override;
    QCoro::Task<void> remove(QString name) override;

private:
    QString m_service;
};

} // namespace quorvane::gui_client
