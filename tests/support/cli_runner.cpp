/*
 * Runs a program as a child process and collects its output, exit status or ending signal, with an
 * optional time limit and a signal sent part way. RunVelmoraCli sets up the locale and hands over
 * to RunCommand, which forks, lets Drain read both pipes, and then reaps the child. The other
 * functions look up programs and fixtures, split text and JSON output into parts, and give a test
 * a temporary folder that is removed with its object.
 */
#include "support/cli_runner.h"

#include <fstream>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// The -1 makes a second call harmless; RunCommand relies on this when it closes pipes Drain may
// have closed already.
void CloseIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A signal to send the child once, at a time.
struct PendingSignal {
    pid_t pid = 0;
    int number = 0;
    std::chrono::steady_clock::time_point at{};
};

// Reads both pipes until the child closes them or the deadline passes,
// sending the pending signal on its way. A pipe that reaches its end is
// closed and its descriptor set to -1.
bool Drain(int& outFd, int& errFd, std::string& out, std::string& err,
           std::chrono::steady_clock::time_point deadline, PendingSignal pending) {
    // Pointers to the caller's descriptors, so that closing one here also resets it there.
    int* owners[2] = {&outFd, &errFd};
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    char buffer[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        auto now = std::chrono::steady_clock::now();
        // Number 0 means no signal, or one already sent. If both pipes close before the time
        // comes, none is sent.
        if (pending.number != 0 && now >= pending.at) {
            ::kill(pending.pid, pending.number);
            pending.number = 0;
        }
        // Wakes for whichever comes first. With a signal due at 1.5 s and a deadline at 120 s, the
        // first wait is at most 1500 ms.
        auto until = pending.number != 0 ? std::min(deadline, pending.at) : deadline;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        if (deadline <= now) return false;
        // Less than a millisecond is rounded down to 0, which would make poll return at once and
        // the loop spin.
        if (left.count() <= 0) left = std::chrono::milliseconds(1);
        int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        for (int i = 0; i < 2; ++i) {
            // poll ignores entries with a negative descriptor, so a finished pipe can stay in the
            // array. A hang-up without data also sets revents, and the read then reports the end.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                CloseIfOpen(*owners[i]);
                fds[i].fd = -1;
            } else {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            }
        }
    }
    return true;
}

}  // namespace

// The result has started set only once fork succeeds. A failure in the child before the program
// runs shows as exit status 126 (input or working folder) or 127 (execve).
CommandResult RunCommand(const std::vector<std::string>& argv, const CommandOptions& options) {
    CommandResult result;
    if (argv.empty()) return result;
    // execve does not search PATH, so a bare name is looked up here. A relative path with a slash
    // is resolved after the child's chdir.
    std::string program = argv[0].find('/') == std::string::npos ? FindProgram(argv[0]) : argv[0];
    if (program.empty()) {
        result.err = argv[0] + ": not found";
        return result;
    }
    // Everything the child needs is prepared before fork: after it only
    // async-signal-safe calls are made.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) {
        std::string variable(*v);
        // Inherited variables named in options are dropped here; those with a value are added back
        // below, so a name without one ends up unset.
        if (!options.environment.count(variable.substr(0, variable.find('=')))) variables.push_back(variable);
    }
    for (const auto& [name, value] : options.environment)
        if (value) variables.push_back(name + "=" + *value);
    std::vector<char*> envp;
    // These pointers refer into variables, which must not change from here on: growth could move
    // the strings.
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string workingDir = options.workingDir.string();
    std::string stdinPath = options.stdinFile.empty() ? "/dev/null" : options.stdinFile.string();

    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the new program. The copies made by dup2
    // do not inherit the flag and stay open as its standard streams.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return result;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        int input = ::open(stdinPath.c_str(), O_RDONLY);
        // _exit skips the exit handlers and buffered output copied from the parent.
        if (input < 0) ::_exit(126);
        ::dup2(input, STDIN_FILENO);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) ::_exit(126);
        ::execve(program.c_str(), args.data(), envp.data());
        ::_exit(127);
    }
    // The parent must give up its write ends next, or the reads would never reach the end of the
    // pipes.
    int outRead = outPipe[0], errRead = errPipe[0];
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        CloseIfOpen(outRead);
        CloseIfOpen(errRead);
        return result;
    }
    result.started = true;
    auto started = std::chrono::steady_clock::now();
    PendingSignal pending{pid, options.signal, started + options.signalAfter};
    // Output read before the time ran out is kept. The killed child is still waited for below, so
    // termSignal is normally SIGKILL in that case.
    if (!Drain(outRead, errRead, result.out, result.err, started + options.timeout, pending)) {
        result.timedOut = true;
        ::kill(pid, SIGKILL);
    }
    CloseIfOpen(outRead);
    CloseIfOpen(errRead);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
    return result;
}

CommandResult RunVelmoraCli(const std::vector<std::string>& args, const CommandOptions& options) {
    std::vector<std::string> argv{VELMORA_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // The four locale variables of the surrounding environment are cleared so that they can't
    // change the language. emplace leaves an entry the caller passed as it is, so a caller's
    // LC_ALL still applies.
    CommandOptions chinese = options;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        chinese.environment.emplace(name, std::nullopt);
    // Reads from options, since the loop has already put an empty LANG into the copy when the
    // caller gave none.
    chinese.environment["LANG"] = options.environment.count("LANG") ? options.environment.at("LANG") : "zh_CN.UTF-8";
    return RunCommand(argv, chinese);
}

// Invalid text gives a discarded value instead of an exception; DisksWithPath finds no disks in
// it.
nlohmann::json ParseCliJson(const std::string& text) { return nlohmann::json::parse(text, nullptr, false); }

std::vector<nlohmann::json> DisksWithPath(const nlohmann::json& document, const std::string& path) {
    std::vector<nlohmann::json> found;
    if (!document.is_object() || !document.contains("disks") || !document["disks"].is_array()) return found;
    for (const auto& disk : document["disks"]) {
        if (disk.value("path", "") == path) found.push_back(disk);
    }
    return found;
}

std::string FindProgram(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Tools such as mkfs often live in these folders, which an ordinary user's PATH may lack. They
    // come last, so PATH wins.
    path += ":/usr/local/sbin:/usr/sbin:/sbin";
    std::istringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        fs::path candidate = fs::path(dir) / name;
        // Folders can pass the X_OK test too, hence the second check.
        if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate.string();
    }
    return "";
}

std::string FirstMissingProgram(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (FindProgram(name).empty()) return name;
    }
    return "";
}

// A final newline adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

ScratchFolder::ScratchFolder() {
    // mkdtemp replaces the X's in place, so the string must be writable and then holds the real
    // path.
    std::string pattern = (fs::temp_directory_path() / "velmora-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // A test may have taken permissions away; give them back so removal works.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Runs before the iterator steps into the folder, which needs these permissions. Links are
        // passed over so that a target outside the scratch folder keeps its own.
        if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

// No value means the fixture can be used; otherwise the text says why not, with the first line of
// SKIPPED taking precedence over a missing file.
std::optional<std::string> FixtureSkipReason(const std::filesystem::path& folder, const std::string& mustHold) {
    if (std::filesystem::exists(folder / "SKIPPED")) {
        std::ifstream reason(folder / "SKIPPED");
        std::string why;
        std::getline(reason, why);
        return "the fixture in " + folder.string() + " was not made: " + why;
    }
    if (!std::filesystem::exists(folder / mustHold)) return "no fixture " + (folder / mustHold).string();
    return std::nullopt;
}

// A file that can't be opened gives no rows. An empty line gives a row without fields, and a tab
// at the end of a line adds no empty last field.
std::vector<std::vector<std::string>> ReadTsvRows(const std::filesystem::path& file) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string>& fields = rows.emplace_back();
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    }
    return rows;
}

}  // namespace velmora::test
