/*
 * Lays out text in columns by terminal cells rather than bytes, so that Chinese and Latin text
 * line up. A layout starts from the header's widths, Fit widens it for each row, and AppendRow
 * then pads cells to those widths. Every row has to be fitted before it is appended, because the
 * padding is an unsigned subtraction that would wrap for a wider cell.
 */
#include "cli/terminal_table.h"

#include <algorithm>
#include <cstdint>

namespace velmora::cli {
namespace {

bool IsWide(uint32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) || (cp >= 0x3041 && cp <= 0x33FF) ||
           (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
           (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

}  // namespace

// Decodes UTF-8 by its lead byte without validating it. For example E4 B8 AD gives 4, then 0x138,
// then 0x4E2D, which is wide and adds 2.
size_t DisplayWidth(std::string_view utf8) {
    size_t width = 0;
    for (size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = c;
        size_t length = 1;
        if (c >= 0xF0) {
            length = 4;
            cp = c & 0x07;
        } else if (c >= 0xE0) {
            length = 3;
            cp = c & 0x0F;
        } else if (c >= 0xC0) {
            length = 2;
            cp = c & 0x1F;
        }
        // The bound on i + k keeps a sequence cut off at the end of the text from reading past it.
        for (size_t k = 1; k < length && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
        i += length;
        // Control characters take no cell.
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) continue;
        width += IsWide(cp) ? 2 : 1;
    }
    return width;
}

TableLayout::TableLayout(std::span<const std::string_view> header) : widths_(header.size(), 0) { Fit(header); }

void TableLayout::Fit(std::span<const std::string_view> cells) {
    for (size_t c = 0; c < cells.size() && c < widths_.size(); ++c) widths_[c] = std::max(widths_[c], DisplayWidth(cells[c]));
}

void TableLayout::AppendRow(std::string& out, std::span<const std::string_view> cells, const char* colour) const {
    if (colour) out.append("\x1b[").append(colour).append("m");
    for (size_t c = 0; c < cells.size() && c < widths_.size(); ++c) {
        out += cells[c];
        // A 2-cell text in a column 6 wide gets 6 - 2 + 2 = 6 spaces.
        if (c + 1 != cells.size()) out.append(widths_[c] - DisplayWidth(cells[c]) + 2, ' ');
    }
    if (colour) out += "\x1b[0m";
    out += '\n';
}

void PrintTable(std::ostream& out, const std::vector<std::string>& header, const std::vector<TableRow>& rows,
                bool useColour) {
    auto views = [](const std::vector<std::string>& cells) { return std::vector<std::string_view>(cells.begin(), cells.end()); };
    TableLayout layout(views(header));
    // All rows are measured before the first is written, since a late row may widen a column.
    for (const auto& row : rows) layout.Fit(views(row.cells));
    std::string text;
    layout.AppendRow(text, views(header), nullptr);
    for (const auto& row : rows) layout.AppendRow(text, views(row.cells), useColour ? row.colour : nullptr);
    out << text;
}

}  // namespace velmora::cli
