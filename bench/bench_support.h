// What the benchmarks share: a scratch folder for their images, and the time
// of `cat FILE >/dev/null`, the plain read every figure is set against.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::bench {

// A fresh folder under the temporary folder, removed with everything in it.
class BenchFolder {
public:
    explicit BenchFolder(const std::string& name);
    ~BenchFolder();
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Wall time of `cat path >/dev/null` in seconds, run without a shell;
// negative when it failed.
double TimeCat(const std::filesystem::path& path);

}  // namespace velmora::bench
