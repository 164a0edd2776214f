#include "quorvane_client/http_transport_testing.h"

#include <QSslCertificate>
#include <QSslConfiguration>

namespace quorvane::client::testing {

void trustOnly(HttpTransport&, const std::string& caFile) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(caFile)));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

} // namespace quorvane::client::testing
