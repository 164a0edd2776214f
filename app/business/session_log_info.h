#pragma once

// Helpers on session log records: the error test of a session, the status its table row shows, and
// the grouping of its log entries and queries under its streaming messages.

#include "service_client/session_log_records.h"

#include <vector>

namespace quorvane::app {

using service_client::LogEntry;
using service_client::MessageLogEntry;
using service_client::QueryLogEntry;
using service_client::SessionLogInfo;

// True when the session itself or one of its messages failed; failed log entries and queries do not count.
bool hasError(const SessionLogInfo& info);

// What the status indicator of a session shows, in the order of priority of its colour.
struct SessionStatus {
    bool error = false; // hasError
    bool slow = false;  // the session's slow flag
    bool open = false;  // the session's isOpen flag

    // Which marks the indicator draws: the alert and slow icons, or else the open mark or a plain dot.
    bool showsAlert() const { return error; }
    bool showsSlow() const { return slow; }
    bool showsOpenMark() const { return !error && !slow && open; }
    bool showsDot() const { return !error && !slow && !open; }
    bool operator==(const SessionStatus&) const = default;
};
SessionStatus sessionStatus(const SessionLogInfo& info);

// One message of a session with the log entries and queries written while it was handled, in session
// order. Points into the session it was built from, which must outlive it.
struct ExtendedMessageLogEntry {
    const MessageLogEntry* message = nullptr;
    std::vector<const LogEntry*> logs;
    std::vector<const QueryLogEntry*> queries;
};

// One entry per element of `messages`, in the same order. An entry or query belongs to every message
// with its session log id and its (present) message id.
std::vector<ExtendedMessageLogEntry> extendedMessageLog(const SessionLogInfo& info);

} // namespace quorvane::app
