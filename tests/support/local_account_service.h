#pragma once

// The local account service on loopback for client, application and command-line tests: a
// database and outbox in a temporary folder, a cheap password hash so that tests stay quick, and
// one verified account, Ada's.

#include "account_dev_server/account_http_server.h"
#include "account_dev_server/account_service.h"

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::testing {

class LocalAccountService {
public:
    static constexpr const char* kEmail = "ada@example.com";
    static constexpr const char* kPassword = "password1";

    // Creates the service with Ada's account and serves it on a free loopback port.
    LocalAccountService() {
        if (!m_dir.isValid())
            throw std::runtime_error("cannot create a temporary folder for the account service");
        account_server::ServiceOptions o;
        o.databaseFile = m_dir.filePath(QStringLiteral("accounts.db")).toStdString();
        o.outboxDir = outboxDir();
        o.hashOpsLimit = 1;
        o.hashMemLimit = 8192;
        m_service = std::make_unique<account_server::AccountService>(o);
        if (!m_service->createAccountDirectly("Ada", kEmail, kPassword))
            throw std::runtime_error("cannot create the test account");
        m_server = std::make_unique<account_server::AccountHttpServer>(*m_service);
        m_server->bind("127.0.0.1", 0);
        m_server->start();
    }
    ~LocalAccountService() {
        m_server.reset();
        m_service.reset();
    }
    LocalAccountService(const LocalAccountService&) = delete;
    LocalAccountService& operator=(const LocalAccountService&) = delete;

    account_server::AccountService& service() { return *m_service; }
    account_server::AccountHttpServer& server() { return *m_server; }
    // "http://127.0.0.1:<port>/"
    std::string baseUrl() const { return m_server->baseUrl(); }
    std::filesystem::path outboxDir() const { return m_dir.filePath(QStringLiteral("outbox")).toStdString(); }

    // A key of Ada's issued by the service, as "<id>:<key>".
    std::string issueKey() {
        const auto r = m_service->authenticate(kEmail, kPassword, "127.0.0.1");
        return std::to_string(r.keyId) + ":" + r.key;
    }

    // The code in the newest message to `email` in the outbox; empty when there is none.
    std::string latestCode(const std::string& email) const {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(outboxDir()))
            if (e.path().extension() == ".txt")
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        std::string code;
        for (const auto& f : files) {
            std::ifstream in(f);
            std::stringstream s;
            s << in.rdbuf();
            const std::string text = s.str();
            const auto at = text.find("code is: ");
            if (text.rfind("To: " + email + "\n", 0) != 0 || at == std::string::npos)
                continue;
            code = text.substr(at + 9, 8);
        }
        return code;
    }

    // A loopback URL where nothing listens.
    std::string deadUrl() {
        account_server::AccountHttpServer closed(*m_service);
        const int port = closed.bind("127.0.0.1", 0);
        return "http://127.0.0.1:" + std::to_string(port) + "/";
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<account_server::AccountService> m_service;
    std::unique_ptr<account_server::AccountHttpServer> m_server;
};

} // namespace quorvane::testing
