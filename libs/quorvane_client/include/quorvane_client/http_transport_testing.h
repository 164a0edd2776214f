#pragma once

// For tests and benchmarks only (the quorvane_client_testing library, which no program links): lets
// a transport talk to a TLS server on loopback whose certificate comes from a CA made by the test.

#include "quorvane_client/http_transport.h"

#include <string>

namespace quorvane::client {

// Makes `transport` trust the CA certificates in the PEM file `caFile` instead of the system's
// store. Certificates and host names are still verified.
void trustOnlyTestCa(HttpTransport& transport, const std::string& caFile);

} // namespace quorvane::client
