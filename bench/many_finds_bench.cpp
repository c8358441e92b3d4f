// The deep scan and the precise lost-partition search over a 60 MiB image in
// the page cache holding N FAT16 boot-sector look-alikes spread evenly, at
// N = 2,000, at the cap on what one scan lists and at 32,000 (past it, finds
// are still checked but dropped): each look-alike is a find, so the time per
// find shows whether the "already listed?" checks stay constant as the list
// grows.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "disk/progress_context.h"
#include "scan/deep_scan.h"
#include "scan/lost_partitions.h"

namespace {

namespace fs = std::filesystem;

// Whole 10 MiB chunks: the precise search sweeps no partial one.
constexpr uint64_t kDiskSectors = 6 * 20480;

// A sector the boot-sector test takes for FAT16: 512-byte sectors, 512 root
// entries, the "FAT16" type text and 2048 sectors in all.
void PutFat16LookAlike(uint8_t* sector) {
    const uint16_t bytesPerSector = 512, rootEntries = 512, totalSectors = 2048, signature = 0xAA55;
    std::memcpy(sector + 11, &bytesPerSector, 2);
    std::memcpy(sector + 17, &rootEntries, 2);
    std::memcpy(sector + 19, &totalSectors, 2);
    std::memcpy(sector + 54, "FAT16   ", 8);
    std::memcpy(sector + 510, &signature, 2);
}

struct Image {
    velmora::bench::BenchFolder folder{"finds"};
    fs::path path;

    explicit Image(uint64_t finds) : path(folder.path() / ("look-alikes-" + std::to_string(finds) + ".img")) {
        std::vector<uint8_t> bytes(kDiskSectors * 512);
        const uint64_t spacing = kDiskSectors / finds;
        for (uint64_t i = 0; i < finds; ++i) PutFat16LookAlike(bytes.data() + i * spacing * 512);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

const Image& ImageWith(uint64_t finds) {
    static std::map<uint64_t, std::unique_ptr<Image>> images;
    auto& image = images[finds];
    if (!image) {
        image = std::make_unique<Image>(finds);
        velmora::bench::TimeCat(image->path);  // into the page cache
    }
    return *image;
}

template <typename Scan>
void RunScan(benchmark::State& state, Scan scan) {
    const uint64_t finds = static_cast<uint64_t>(state.range(0));
    const Image& image = ImageWith(finds);
    size_t listed = 0;
    for (auto _ : state) {
        velmora::DiskEntry disk;
        disk.path = image.path.string();
        disk.sizeBytes = kDiskSectors * 512;
        velmora::ProgressContext progress;
        if (!scan(disk, progress)) {
            state.SkipWithError("the image could not be read");
            break;
        }
        listed = disk.partitions.size();
    }
    state.counters["listed"] = static_cast<double>(listed);
    state.counters["per_find"] =
        benchmark::Counter(static_cast<double>(finds), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void BM_DeepScanManyFinds(benchmark::State& state) {
    RunScan(state, [](velmora::DiskEntry& disk, velmora::ProgressContext& progress) {
        return velmora::DeepScan(disk, progress, 0, kDiskSectors, nullptr) == 1;
    });
}
BENCHMARK(BM_DeepScanManyFinds)->Arg(2000)->Arg(velmora::kMaxScanFinds)->Arg(32000)->Unit(benchmark::kMillisecond);

void BM_PreciseLostPartitionsManyFinds(benchmark::State& state) {
    RunScan(state, [](velmora::DiskEntry& disk, velmora::ProgressContext& progress) {
        return velmora::SearchLostPartitions(disk, velmora::LostPartitionMode::kPrecise, progress) == 1;
    });
}
BENCHMARK(BM_PreciseLostPartitionsManyFinds)->Arg(2000)->Arg(velmora::kMaxScanFinds)->Arg(32000)->Unit(benchmark::kMillisecond);

}  // namespace
