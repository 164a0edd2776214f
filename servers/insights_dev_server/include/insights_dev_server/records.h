#pragma once

// The insights records that the server reads and writes: the service package's own, so that the
// server and the application share one description of the wire format.

#include "serialization/encode.h"
#include "serialization/json_read.h"
#include "service_client/service_records.h"
#include "service_client/session_log_records.h"
#include "service_client/settings_health_records.h"
