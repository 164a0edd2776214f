/*
 * Reduces a session record to its error, slow and open flags, and files its log entries and
 * queries under the messages they belong to. The grouping first indexes the messages by session
 * log id and message id, then walks the entries and queries once each. Its results hold pointers
 * into the record passed in.
 */
#include "app/business/session_log_info.h"

#include <unordered_map>

namespace quorvane::app {

bool hasError(const SessionLogInfo& info) {
    if (info.sessionLogEntry.error)
        return true;
    for (const auto& message : info.messages)
        if (message.error)
            return true;
    return false;
}

SessionStatus sessionStatus(const SessionLogInfo& info) {
    return {hasError(info), info.sessionLogEntry.slow.value_or(false), info.sessionLogEntry.isOpen.value_or(false)};
}

namespace {

struct MessageKey {
    std::int64_t sessionLogId;
    std::int64_t messageId;
    bool operator==(const MessageKey&) const = default;
};
struct MessageKeyHash {
    std::size_t operator()(const MessageKey& k) const {
        // Multiplying one id first keeps swapped pairs apart: where std::hash returns the number
        // itself, 1 and 2 give 29, 2 and 1 give 63.
        return std::hash<std::int64_t>()(k.sessionLogId) * 31 ^ std::hash<std::int64_t>()(k.messageId);
    }
};

} // namespace

std::vector<ExtendedMessageLogEntry> extendedMessageLog(const SessionLogInfo& info) {
    std::vector<ExtendedMessageLogEntry> result(info.messages.size());
    // Messages by key, so that each entry is matched once instead of once per message.
    std::unordered_map<MessageKey, std::vector<std::size_t>, MessageKeyHash> byKey;
    for (std::size_t i = 0; i < info.messages.size(); ++i) {
        const auto& message = info.messages[i];
        result[i].message = &message;
        // Messages with equal keys share one list of indexes, and each of them receives the
        // matching entries. An entry whose id no message has is left out.
        byKey[{message.sessionLogId, message.messageId}].push_back(i);
    }
    if (byKey.empty())
        return result;
    for (const auto& log : info.logs) {
        if (!log.messageId)
            continue;
        if (auto it = byKey.find({log.sessionLogId, *log.messageId}); it != byKey.end())
            for (std::size_t i : it->second)
                result[i].logs.push_back(&log);
    }
    for (const auto& query : info.queries) {
        if (!query.messageId)
            continue;
        if (auto it = byKey.find({query.sessionLogId, *query.messageId}); it != byKey.end())
            for (std::size_t i : it->second)
                result[i].queries.push_back(&query);
    }
    return result;
}

} // namespace quorvane::app
