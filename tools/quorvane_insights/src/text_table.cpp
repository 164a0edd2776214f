/*
 * Aligns text columns in two passes: measure the widest cell per column, then pad and print.
 */
#include "text_table.h"

#include <algorithm>

namespace quorvane::cli {

namespace {

// Skips UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts as one.
std::size_t columns(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

std::string tableCell(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return text;
}

void printTextTable(const std::vector<std::vector<std::string>>& rows, std::ostream& out) {
    if (rows.empty())
        return;
    // The first row sets how many columns are measured; cells beyond it print unpadded.
    std::vector<std::size_t> width(rows.front().size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size() && c < width.size(); ++c)
            width[c] = std::max(width[c], columns(row[c]));
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // The width covers this cell, so the subtraction cannot wrap: 3 in a 5-wide column
            // gets 4 spaces.
            if (c + 1 < row.size() && c < width.size())
                line += std::string(width[c] - columns(row[c]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out << line << "\n";
    }
}

} // namespace quorvane::cli
