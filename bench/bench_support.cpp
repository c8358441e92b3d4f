/*
 * Keeps a scratch folder per process for the life of an object, and times a spawned cat from just
 * before the spawn until its exit status is collected, so process start-up counts in the figure.
 */
#include "bench_support.h"

#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmora::bench {

namespace fs = std::filesystem;

BenchFolder::BenchFolder(const std::string& name)
    : path_(fs::temp_directory_path() / ("velmora-bench-" + name + "-" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
}

BenchFolder::~BenchFolder() {
    // With ec, a failed removal is ignored; an exception leaving a destructor would end the
    // program.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

double TimeCat(const fs::path& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string file = path.string();
    char* argv[] = {const_cast<char*>("cat"), file.data(), nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int status = 0;
    // waitpid must follow a successful spawn, as pid is unset otherwise.
    bool ok = posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) == 0 && waitpid(pid, &status, 0) == pid &&
              WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    posix_spawn_file_actions_destroy(&actions);
    return ok ? elapsed.count() : -1;
}

}  // namespace velmora::bench
