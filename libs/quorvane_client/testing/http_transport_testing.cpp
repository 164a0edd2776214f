#include "quorvane_client/http_transport_testing.h"

namespace quorvane::client {

void trustOnlyTestCa(HttpTransport& transport, const std::string& caFile) {
    // CURLOPT_CAINFO of every later request: another trust anchor, never less checking.
    transport.setCaFile(caFile);
}

} // namespace quorvane::client
