// Contiguous recovery of a 1 GiB deleted FAT32 file from an image in the page
// cache, beside reading the same image the way `cat IMAGE >/dev/null` does
// (a cat subprocess, and read(2) in 128 KiB pieces). The recovery reads the
// image and writes a new file of the same size, so it cannot beat the plain
// read; the ratio of the byte rates is the measure.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

#include "bench_support.h"
#include "save/fat_save.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFileBytes = 1ull << 30;
constexpr uint64_t kDataStart = 1ull << 20;  // cluster 2 of the volume

struct Image {
    velmora::bench::BenchFolder bench{"save"};
    fs::path folder = bench.path();
    fs::path path = folder / "volume.img";
    velmora::PartitionEntry partition;

    Image() {
        std::ofstream out(path, std::ios::binary);
        std::vector<uint64_t> block(1 << 17);
        std::mt19937_64 random(11);
        for (uint64_t done = 0; done < kDataStart + kFileBytes; done += block.size() * 8) {
            for (auto& word : block) word = random();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
        out.close();
        partition.kind = velmora::fs_kind::kFat32;
        partition.sectorCount = (kDataStart + kFileBytes) / 512;
        partition.sectorsPerCluster = 8;
        partition.fatSectors = 2048;
        partition.clusterBase = kDataStart / 512 - 2 * 8;
        ReadAll();  // into the page cache
    }

    uint64_t ReadAll() const {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<char> buffer(128 << 10);
        uint64_t total = 0;
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<uint64_t>(n);
        ::close(fd);
        return total;
    }
};

Image& SharedImage() {
    static Image image;
    return image;
}

void BM_CatImage(benchmark::State& state) {
    Image& image = SharedImage();
    for (auto _ : state) {
        double seconds = velmora::bench::TimeCat(image.path);
        if (seconds < 0) state.SkipWithError("cat failed");
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(image.path)));
}

void BM_ReadImage128K(benchmark::State& state) {
    Image& image = SharedImage();
    for (auto _ : state) benchmark::DoNotOptimize(image.ReadAll());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(image.path)));
}

// The floor for any recovery: the same bytes read and written to a new file
// with plain read(2) and write(2), as `dd bs=256K` does.
void BM_CopyImage256K(benchmark::State& state) {
    Image& image = SharedImage();
    fs::path copy = image.folder / "copy.img";
    std::vector<char> buffer(256 << 10);
    for (auto _ : state) {
        int in = ::open(image.path.c_str(), O_RDONLY | O_CLOEXEC);
        int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;)
            if (::write(out, buffer.data(), static_cast<size_t>(n)) != n) state.SkipWithError("write failed");
        ::close(in);
        ::close(out);
        state.PauseTiming();
        fs::remove(copy);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(image.path)));
}

void BM_RecoverContiguous1GiB(benchmark::State& state) {
    Image& image = SharedImage();
    velmora::VolumeReader reader(velmora::OpenSharedDevice(image.path.string()));
    velmora::FatNode node;
    node.name = "recovered.bin";
    node.SetKind(velmora::NodeKind::kDeletedFile);
    node.firstCluster = 2;
    node.size = static_cast<uint32_t>(kFileBytes);
    fs::path target = image.folder / "out";
    velmora::SaveOptions options;
    options.targetFolder = target.string();
    for (auto _ : state) {
        velmora::ProgressContext context;
        velmora::SaveProgress progress(context, velmora::SaveFamily::kSingle, 1);
        velmora::StartFatSave(reader, image.partition, node, options, progress);
        if (progress.Counts().bytes != kFileBytes) state.SkipWithError("short recovery");
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

BENCHMARK(BM_CatImage)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);
BENCHMARK(BM_ReadImage128K)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_CopyImage256K)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_RecoverContiguous1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
