#pragma once

// A throw-away certificate authority and server certificates for TLS tests on loopback, made with
// OpenSSL when the object is created and written as PEM files into a temporary directory:
// - ca.pem: the test CA, the only one a test trusts;
// - server.pem/.key: for localhost, 127.0.0.1 and ::1, signed by the CA;
// - elsewhere.pem/.key: valid and signed by the CA, but for another name;
// - expired.pem/.key: for the loopback names, signed by the CA, expired yesterday;
// - rogue.pem/.key: for the loopback names, signed by a CA nobody trusts.
// Keys are P-256, which OpenSSL makes in a millisecond.

#include <filesystem>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace quorvane::testing {

class TestCertificates {
public:
    TestCertificates() : m_dir("quorvane-tls") {
        Key caKey = newKey();
        Cert ca = certificate("Quorvane Test CA", {}, caKey.get(), nullptr, caKey.get(), true, -3600, 86400);
        write("ca.pem", ca.get(), nullptr);
        const std::vector<std::string> loopback = {"DNS:localhost", "IP:127.0.0.1", "IP:::1"};
        issue("server", loopback, ca.get(), caKey.get(), -3600, 86400);
        issue("elsewhere", {"DNS:elsewhere.test"}, ca.get(), caKey.get(), -3600, 86400);
        issue("expired", loopback, ca.get(), caKey.get(), -2 * 86400, -86400);
        Key rogueKey = newKey();
        Cert rogue = certificate("Rogue CA", {}, rogueKey.get(), nullptr, rogueKey.get(), true, -3600, 86400);
        issue("rogue", loopback, rogue.get(), rogueKey.get(), -3600, 86400);
    }

    std::string caFile() const { return path("ca.pem"); }
    // "server", "elsewhere", "expired" or "rogue".
    std::string certFile(const std::string& name) const { return path(name + ".pem"); }
    std::string keyFile(const std::string& name) const { return path(name + ".key"); }

private:
    struct KeyFree {
        void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    };
    struct CertFree {
        void operator()(X509* c) const { X509_free(c); }
    };
    using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
    using Cert = std::unique_ptr<X509, CertFree>;

    std::string path(const std::string& name) const { return (m_dir.path() / name).string(); }

    static Key newKey() {
        Key key(EVP_EC_gen("P-256"));
        if (!key)
            throw std::runtime_error("could not make a test key");
        return key;
    }

    static void extend(X509* cert, X509* issuer, int nid, const std::string& value) {
        X509V3_CTX context;
        X509V3_set_ctx(&context, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
        if (!extension)
            throw std::runtime_error("could not make a certificate extension");
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }

    // Valid from `from` to `until` seconds from now.
    static Cert certificate(const std::string& commonName, const std::vector<std::string>& names, EVP_PKEY* key,
                            X509* issuer, EVP_PKEY* issuerKey, bool isCa, long from, long until) {
        static long serial = 1;
        Cert cert(X509_new());
        X509_set_version(cert.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), from);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), until);
        X509_set_pubkey(cert.get(), key);
        X509_NAME* subject = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
        X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject);
        extend(cert.get(), issuer, NID_basic_constraints, isCa ? "critical,CA:TRUE" : "CA:FALSE");
        extend(cert.get(), issuer, NID_subject_key_identifier, "hash");
        if (issuer)
            extend(cert.get(), issuer, NID_authority_key_identifier, "keyid");
        if (isCa) {
            extend(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            std::string list;
            for (const std::string& n : names)
                list += (list.empty() ? "" : ",") + n;
            extend(cert.get(), issuer, NID_subject_alt_name, list);
            extend(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
        }
        if (X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0)
            throw std::runtime_error("could not sign a test certificate");
        return cert;
    }

    void issue(const std::string& name, const std::vector<std::string>& names, X509* ca, EVP_PKEY* caKey, long from,
               long until) {
        Key key = newKey();
        Cert cert = certificate(name, names, key.get(), ca, caKey, false, from, until);
        write(name + ".pem", cert.get(), nullptr);
        write(name + ".key", nullptr, key.get());
    }

    void write(const std::string& name, X509* cert, EVP_PKEY* key) const {
        FILE* file = std::fopen(path(name).c_str(), "w");
        if (!file)
            throw std::runtime_error("could not write " + path(name));
        const int ok = cert ? PEM_write_X509(file, cert)
                            : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(file);
        if (!ok)
            throw std::runtime_error("could not write " + path(name));
    }

    quorvane::test::TempDir m_dir;
};

} // namespace quorvane::testing
