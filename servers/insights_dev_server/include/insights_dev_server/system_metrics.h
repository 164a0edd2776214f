#pragma once

// Real CPU and memory usage of this machine, read from /proc. The parsers take the files' text so
// that they can be tested with fixed input; the sampler keeps the previous CPU counters because
// usage is the share of busy time between two readings.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvane::dev_server {

struct CpuTimes {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
};

// The aggregate "cpu" line of /proc/stat. None when the text has no such line.
std::optional<CpuTimes> parseProcStat(std::string_view text);

// Used share of memory (0 to 1) from /proc/meminfo: 1 - MemAvailable / MemTotal (MemFree plus
// buffers and page cache stands in for MemAvailable on old kernels). None when unreadable.
std::optional<double> parseMemInfoUsage(std::string_view text);

// Busy share (0 to 1) between two readings; none when no time passed or the counters went back.
std::optional<double> cpuUsageBetween(const CpuTimes& earlier, const CpuTimes& later);

class SystemSampler {
public:
    explicit SystemSampler(std::filesystem::path procRoot = "/proc");

    // CPU usage since the previous call (the first call measures since construction); none when
    // /proc cannot be read.
    std::optional<double> cpuUsage();
    std::optional<double> memoryUsage() const;

private:
    std::optional<CpuTimes> readCpu() const;

    std::filesystem::path m_procRoot;
    std::optional<CpuTimes> m_previous;
};

} // namespace quorvane::dev_server
