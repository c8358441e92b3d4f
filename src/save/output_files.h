// Creating the files and folders of a save below its target folder.
#pragma once

#include <optional>
#include <string>

#include "platform/output_file.h"
#include "save/name_numbers.h"

namespace velmora {

// Creates a new file at path, never replacing anything: when the name is
// taken, path + n (path + n + "." + extension when the last part has a dot)
// for n = 0, 1, ... until a free name is found; with numbers, n starts where
// the last clash of path left off. When the folder is missing it is made
// (MakeDirectoryChain) and the creation tried once more. chosenPath, when
// given, receives the name used.
std::optional<platform::OutputFile> OpenOutputFile(const std::string& path, std::string* chosenPath = nullptr,
                                                   NameNumbers* numbers = nullptr);

// The folder a save writes a tree folder's files into: path unless a
// symbolic link has that name, otherwise the first numbered name (as
// OpenOutputFile numbers files) that is no link, so a link planted under the
// name is never written through; nullopt when every numbered name is a link.
// Nothing is made; a file in the folder's place makes its files fail.
std::optional<std::string> OutputFolderPath(const std::string& path);

// Makes folder and every folder above it that is missing; true when folder
// is a folder afterwards.
bool MakeDirectoryChain(const std::string& folder);

}  // namespace velmora
