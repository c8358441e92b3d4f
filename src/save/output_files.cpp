#include "save/output_files.h"

#include <algorithm>
#include <cerrno>

#include "platform/folders.h"
#include "save/output_names.h"

namespace velmora {
namespace {

// Numbered names beyond this many are not tried: a folder holding them all
// is not a place to keep adding files to.
constexpr unsigned kMaxNumberedNames = 100000;

// path with the number n placed after the whole last part, followed by the
// last part's extension again; the last part is shortened first when the
// result would exceed one component's length.
std::string NumberedName(const std::string& path, unsigned n) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string part = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = part.rfind('.');
    std::string suffix = std::to_string(n);
    if (dot != std::string::npos) suffix += part.substr(dot);
    if (suffix.size() >= kMaxNameBytes) suffix = std::to_string(n);
    return folder + CutPathPart(part, kMaxNameBytes - suffix.size()) + suffix;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

}  // namespace

std::optional<platform::OutputFile> OpenOutputFile(const std::string& path, std::string* chosenPath,
                                                   NameNumbers* numbers) {
    bool madeFolders = false;
    std::string candidate = path;
    bool numbered = false;
    for (unsigned n = 0; n <= kMaxNumberedNames;) {
        int error = 0;
        auto file = platform::OutputFile::Create(candidate, &error);
        if (file) {
            if (numbers && numbered) numbers->Remember(path, n);
            if (chosenPath) *chosenPath = candidate;
            return file;
        }
        if (error == EEXIST) {
            // Numbers below the remembered one were taken when it was set;
            // a name freed since (a discarded file) is only passed over.
            if (!numbered && numbers) n = std::max(n, numbers->Next(path));
            numbered = true;
            candidate = NumberedName(path, n++);
            continue;
        }
        if (error != ENOENT || madeFolders || !MakeDirectoryChain(FolderOf(path))) return std::nullopt;
        madeFolders = true;
    }
    return std::nullopt;
}

std::optional<std::string> OutputFolderPath(const std::string& path) {
    std::string candidate = path;
    for (unsigned n = 0; n <= kMaxNumberedNames; candidate = NumberedName(path, n++))
        if (!platform::IsSymbolicLink(candidate)) return candidate;
    return std::nullopt;
}

bool MakeDirectoryChain(const std::string& folder) {
    if (folder.empty()) return false;
    if (platform::IsFolder(folder)) return true;
    // Most folders of a tree save lack only their last part: the parts above
    // are made only when that one cannot be.
    int error = 0;
    if (platform::CreateFolder(folder, &error)) return true;
    if (error != ENOENT) return false;
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        platform::CreateFolder(folder.substr(0, slash));
    return platform::CreateFolder(folder);
}

}  // namespace velmora
