// Aligned text columns for a terminal, counting East Asian wide characters as
// two cells.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace velmora::cli {

struct TableRow {
    std::vector<std::string> cells;
    const char* colour = nullptr;  // an SGR colour code such as "31", or none
};

size_t DisplayWidth(const std::string& utf8);

void PrintTable(std::ostream& out, const std::vector<std::string>& header, const std::vector<TableRow>& rows,
                bool useColour);

}  // namespace velmora::cli
