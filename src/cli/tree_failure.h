// What the command line says when a partition's tree cannot be built.
#pragma once

#include <string>

#include "operations/outcome.h"

namespace velmora::cli {

// Ends the command with the outcome's message when the tree could not be
// built. An NTFS volume whose MFT is lost may still have its records where
// they lie: the message then names the scan that finds them and how to list
// what it found; part is the --part text given.
void ThrowIfTreeFailed(const operations::Outcome& tree, const std::string& part);

}  // namespace velmora::cli
