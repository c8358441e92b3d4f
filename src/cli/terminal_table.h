// Aligned text columns for a terminal, counting East Asian wide characters as
// two cells.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::cli {

struct TableRow {
    std::vector<std::string> cells;
    const char* colour = nullptr;  // an SGR colour code such as "31", or none
};

size_t DisplayWidth(std::string_view utf8);

// The columns of a table, as wide as the widest cell measured in each; as
// many as the header has, further cells of a row are left out.
class TableLayout {
public:
    explicit TableLayout(std::span<const std::string_view> header);

    void Fit(std::span<const std::string_view> cells);
    // One line of the table: each cell but a row's last padded to its
    // column's width and two spaces, in colour when one is given.
    void AppendRow(std::string& out, std::span<const std::string_view> cells, const char* colour) const;

private:
    std::vector<size_t> widths_;
};

void PrintTable(std::ostream& out, const std::vector<std::string>& header, const std::vector<TableRow>& rows,
                bool useColour);

}  // namespace velmora::cli
