// Runs programs (velmora-cli, the system tools the tests need) without a
// shell and captures what they print.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace velmora::test {

struct CommandResult {
    int exitStatus = -1;  // -1 when the program did not exit by itself
    int termSignal = 0;   // the signal that ended it, if any
    bool timedOut = false;
    bool started = false;
    std::string out;
    std::string err;
};

struct CommandOptions {
    std::filesystem::path workingDir{};  // empty: the test's own
    std::filesystem::path stdinFile{};   // empty: /dev/null
    std::chrono::milliseconds timeout{60000};
    int signal = 0;  // sent once, signalAfter after the start, when not 0
    std::chrono::milliseconds signalAfter{0};
    // Variables set (or, without a value, removed) for the program.
    std::map<std::string, std::optional<std::string>> environment{};
};

// argv[0] is a path or a name looked up in PATH. A program still running at
// the timeout is killed.
CommandResult RunCommand(const std::vector<std::string>& argv, const CommandOptions& options = {});

// velmora-cli as built with the tests, speaking Chinese (its own texts as
// they stand) unless options.environment names another language.
CommandResult RunVelmoraCli(const std::vector<std::string>& args, const CommandOptions& options = {});

// The parsed document, or a discarded value when text is not JSON.
nlohmann::json ParseCliJson(const std::string& text);

// The entries of a `disks --json` document whose "path" is path, in order.
std::vector<nlohmann::json> DisksWithPath(const nlohmann::json& document, const std::string& path);

// Full path of a program in PATH or the sbin folders (tools such as mkfs.fat
// live there and a user's PATH may lack them); empty when it is not found.
std::string FindProgram(const std::string& name);

// The first of names that FindProgram cannot find; empty when all are there.
std::string FirstMissingProgram(const std::vector<std::string>& names);

// The lines of a tab-separated file, each split at its tabs; none when the
// file cannot be read.
std::vector<std::vector<std::string>> ReadTsvRows(const std::filesystem::path& file);

// Lines of text without their line ends; a last line without one counts too.
std::vector<std::string> SplitLines(const std::string& text);

// Why a fixture folder made by a script of tests/fixtures cannot be used:
// it is missing (or lacks the file it must hold), or its script wrote the
// reason into SKIPPED; nullopt when it can.
std::optional<std::string> FixtureSkipReason(const std::filesystem::path& folder, const std::string& mustHold);

// A fresh folder under the temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace velmora::test
