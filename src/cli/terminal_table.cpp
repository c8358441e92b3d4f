/*
 * Aligns columns by the terminal cells a text takes up, not by its bytes. PrintTable first
 * measures the header and the rows with DisplayWidth to find each column's widest cell, then
 * prints with the widths it kept, so nothing is written before the last row is measured.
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

// Decodes by the lead byte alone and does not check the UTF-8. A sequence cut off at the end of
// the text is counted from the bytes that are there.
size_t DisplayWidth(const std::string& utf8) {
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
        // Each further byte adds six bits: E4 B8 AD starts as 4, becomes 0x138, then 0x4E2D, which
        // IsWide counts as two cells.
        for (size_t k = 1; k < length && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
        i += length;
        // Control characters take no cell.
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) continue;
        width += IsWide(cp) ? 2 : 1;
    }
    return width;
}

void PrintTable(std::ostream& out, const std::vector<std::string>& header, const std::vector<TableRow>& rows,
                bool useColour) {
    // Each cell's width is measured once: a listing of deep paths has rows
    // of many kilobytes.
    auto measure = [&](const std::vector<std::string>& cells) {
        std::vector<size_t> cellWidths;
        // Cells beyond the header's columns are neither measured nor printed, which keeps every
        // index into widths in range; a short row simply ends early.
        for (size_t c = 0; c < cells.size() && c < header.size(); ++c) cellWidths.push_back(DisplayWidth(cells[c]));
        return cellWidths;
    };
    std::vector<size_t> widths = measure(header);
    std::vector<std::vector<size_t>> rowWidths;
    rowWidths.reserve(rows.size());
    for (const auto& row : rows) {
        rowWidths.push_back(measure(row.cells));
        for (size_t c = 0; c < rowWidths.back().size(); ++c) widths[c] = std::max(widths[c], rowWidths.back()[c]);
    }
    const std::string spaces(256, ' ');
    auto printCells = [&](const std::vector<std::string>& cells, const std::vector<size_t>& cellWidths) {
        for (size_t c = 0; c < cellWidths.size(); ++c) {
            out << cells[c];
            // No padding after a row's last cell, so lines don't end in blanks.
            if (c + 1 == cells.size()) continue;
            // A cell of width 4 in a column of width 10 gets 6 blanks and 2 more as the gap. The
            // subtraction can't wrap, as widths holds the column's maximum.
            for (size_t pad = widths[c] - cellWidths[c] + 2; pad > 0;) {
                size_t piece = std::min(pad, spaces.size());
                out.write(spaces.data(), static_cast<std::streamsize>(piece));
                pad -= piece;
            }
        }
    };
    printCells(header, measure(header));
    out << '\n';
    for (size_t r = 0; r < rows.size(); ++r) {
        bool colour = useColour && rows[r].colour;
        // The colour codes are written outside the cells and so don't count in the widths.
        if (colour) out << "\x1b[" << rows[r].colour << 'm';
        printCells(rows[r].cells, rowWidths[r]);
        if (colour) out << "\x1b[0m";
        out << '\n';
    }
}

}  // namespace velmora::cli
