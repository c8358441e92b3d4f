/*
 * Reads a mountinfo file line by line into MountEntry values. Each line is split at white space
 * first and its text fields are unescaped afterwards, so that an escaped space cannot split a
 * name. Lines without the leading fields or a usable device number are left out, and a file that
 * cannot be opened gives an empty table.
 */
#include "platform/mount_table.h"

#include <fstream>
#include <sstream>

namespace velmora::platform {
namespace {

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& text) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The bound keeps all three digits inside the text; a backslash without three octal digits
        // after it is copied as it is.
        if (text[i] == '\\' && i + 3 < text.size() &&
            octal(text[i + 1]) && octal(text[i + 2]) && octal(text[i + 3])) {
            // \040 gives 0 << 6 | 4 << 3 | 0 = 32, a space.
            out.push_back(static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) |
                                            (text[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

std::vector<MountEntry> ReadMountTable(const std::string& mountInfoPath) {
    std::vector<MountEntry> mounts;
    std::ifstream in(mountInfoPath);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point;
        if (!(fields >> id >> parent >> numbers >> root >> point)) continue;
        auto colon = numbers.find(':');
        if (colon == std::string::npos) continue;
        MountEntry entry;
        // stoul throws when a half has no digits or is too large; that costs this line only, not
        // the whole table.
        try {
            entry.device = {static_cast<uint32_t>(std::stoul(numbers.substr(0, colon))),
                            static_cast<uint32_t>(std::stoul(numbers.substr(colon + 1)))};
        } catch (...) {
            continue;
        }
        entry.root = Unescape(root);
        entry.mountPoint = Unescape(point);
        // Optional fields end at a lone "-"; then come the type and the source.
        std::string word, type;
        while (fields >> word && word != "-") {
        }
        fields >> type >> entry.source;
        entry.source = Unescape(entry.source);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

}  // namespace velmora::platform
