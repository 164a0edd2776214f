/*
 * Turns the text of the proc files stat and meminfo into usage fractions between 0 and 1. The
 * parsers take plain text and keep no state, so they work without a real proc directory;
 * SystemSampler reads the files and remembers the last CPU counters. CPU usage exists only as a
 * difference between two readings, so it depends on the previous call, while memory usage comes
 * from a single reading. A missing or unusable input gives an empty optional instead of an error.
 */
#include "insights_dev_server/system_metrics.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quorvane::dev_server {

namespace {

// The whole word must be digits that fit 64 bits: "12kB", "-1", an empty word and an overflowing
// number give nullopt.
std::optional<std::uint64_t> parseNumber(std::string_view word) {
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || ptr != word.data() + word.size())
        return std::nullopt;
    return value;
}

// The returned views point into the text behind line, so they must not outlive it.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t')
            ++j;
        if (j > i)
            out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

template <typename F> void forEachLine(std::string_view text, F&& f) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        f(text.substr(start, end - start));
        start = end + 1;
    }
}

// Reads to the end of the stream rather than asking for a size first, because files under /proc
// report a size of 0.
std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

std::optional<CpuTimes> parseProcStat(std::string_view text) {
    std::optional<CpuTimes> result;
    forEachLine(text, [&](std::string_view line) {
        if (result)
            return;
        auto w = words(line);
        // The exact match skips the per-core lines "cpu0", "cpu1" and so on; columns absent from a
        // short line count as 0.
        if (w.size() < 5 || w[0] != "cpu")
            return;
        // user nice system idle iowait irq softirq steal (guest times are already in user/nice)
        std::uint64_t fields[8] = {};
        const size_t count = std::min<size_t>(w.size() - 1, 8);
        for (size_t i = 0; i < count; ++i) {
            auto n = parseNumber(w[i + 1]);
            if (!n)
                return;
            fields[i] = *n;
        }
        CpuTimes t;
        // Idle and iowait both count as not busy: "cpu 10 0 5 80 5" gives total 100, idle 85 and
        // busy 15.
        const std::uint64_t idle = fields[3] + fields[4];
        for (std::uint64_t f : fields)
            t.total += f;
        t.busy = t.total - idle;
        result = t;
    });
    return result;
}

std::optional<double> parseMemInfoUsage(std::string_view text) {
    std::optional<std::uint64_t> total, available, freeMem, buffers, cached;
    forEachLine(text, [&](std::string_view line) {
        auto w = words(line);
        if (w.size() < 2)
            return;
        auto n = parseNumber(w[1]);
        if (!n)
            return;
        if (w[0] == "MemTotal:")
            total = n;
        else if (w[0] == "MemAvailable:")
            available = n;
        else if (w[0] == "MemFree:")
            freeMem = n;
        else if (w[0] == "Buffers:")
            buffers = n;
        else if (w[0] == "Cached:")
            cached = n;
    });
    if (!total || *total == 0)
        return std::nullopt;
    if (!available) {
        if (!freeMem)
            return std::nullopt;
        // Without MemAvailable the estimate is free + buffers + cached: 200 + 50 + 150 of 1000
        // leaves 0.6 used.
        available = *freeMem + buffers.value_or(0) + cached.value_or(0);
    }
    const double used = 1.0 - static_cast<double>(std::min(*available, *total)) / static_cast<double>(*total);
    return used;
}

std::optional<double> cpuUsageBetween(const CpuTimes& earlier, const CpuTimes& later) {
    // The counters are unsigned, so a backward step would wrap to a huge difference, and equal
    // totals would divide by zero.
    if (later.total <= earlier.total || later.busy < earlier.busy)
        return std::nullopt;
    const double busy = static_cast<double>(later.busy - earlier.busy);
    const double total = static_cast<double>(later.total - earlier.total);
    return std::min(1.0, busy / total);
}

SystemSampler::SystemSampler(std::filesystem::path procRoot) : m_procRoot(std::move(procRoot)) {
    m_previous = readCpu();
}

std::optional<CpuTimes> SystemSampler::readCpu() const {
    auto text = readFile(m_procRoot / "stat");
    return text ? parseProcStat(*text) : std::nullopt;
}

std::optional<double> SystemSampler::cpuUsage() {
    auto now = readCpu();
    if (!now)
        return std::nullopt;
    std::optional<double> usage;
    if (m_previous)
        usage = cpuUsageBetween(*m_previous, *now);
    // Stored even when no usage came out, so the next call measures from here; a failed read keeps
    // the older baseline instead.
    m_previous = now;
    return usage;
}

std::optional<double> SystemSampler::memoryUsage() const {
    auto text = readFile(m_procRoot / "meminfo");
    return text ? parseMemInfoUsage(*text) : std::nullopt;
}

} // namespace quorvane::dev_server
