#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace quorvane::cli {

// A table cell on one line: control characters become spaces.
std::string tableCell(std::string text);

// Prints rows (the first is the header) in columns two spaces apart, measured in UTF-8 code points
// so that names outside ASCII line up; trailing spaces are dropped.
void printTextTable(const std::vector<std::vector<std::string>>& rows, std::ostream& out);

} // namespace quorvane::cli
