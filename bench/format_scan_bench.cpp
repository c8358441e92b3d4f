// The FAT format-recovery scan over a 2 GiB partition of an image file in the
// page cache, timed in turns with `cat IMAGE >/dev/null` over the same file:
// the scan reads each byte once and tests each sector in memory, so its
// throughput should stay close to what a plain sequential read achieves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "bench_support.h"
#include "fs/fat/format_scan.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kPartitionStart = 2048;
constexpr uint64_t kPartitionBytes = 2ull << 30;
constexpr uint64_t kBlock = 1 << 20;
constexpr uint64_t kDirectoryEvery = 256;  // sectors

// A directory sector of 16 plausible entries, so the test runs to its end.
void PutDirectorySector(uint8_t* sector, uint32_t cluster) {
    std::memset(sector, 0, 512);
    for (int i = 0; i < 16; ++i) {
        uint8_t* entry = sector + 32 * i;
        std::memcpy(entry, "FILE0000TXT", 11);
        entry[7] = static_cast<uint8_t>('0' + i % 10);
        entry[11] = 0x20;
        const uint16_t date = (30 << 9) | (6 << 5) | 15, time = 12 << 11;
        for (int at : {14, 22}) std::memcpy(entry + at, &time, 2);
        for (int at : {16, 18, 24}) std::memcpy(entry + at, &date, 2);
        const uint16_t low = static_cast<uint16_t>(cluster + i);
        std::memcpy(entry + 26, &low, 2);
        entry[28] = 100;
    }
}

// Random data with one directory sector in every 256 (1 MiB of folders per
// 256 MiB, more than most volumes hold), so the full test is well represented.
struct Image {
    velmora::bench::BenchFolder folder{"scan"};
    fs::path path = folder.path() / "formatted.img";

    Image() {
        std::ofstream out(path, std::ios::binary);
        std::vector<uint8_t> block(kBlock);
        out.write(reinterpret_cast<const char*>(block.data()), kPartitionStart * 512);
        std::mt19937_64 random(3);
        for (uint64_t done = 0; done < kPartitionBytes; done += kBlock) {
            for (size_t i = 0; i < kBlock; i += 8) {
                uint64_t word = random();
                std::memcpy(block.data() + i, &word, 8);
            }
            for (size_t s = 0; s < kBlock / 512; s += kDirectoryEvery) {
                PutDirectorySector(block.data() + s * 512, static_cast<uint32_t>(3 + s));
            }
            out.write(reinterpret_cast<const char*>(block.data()), kBlock);
        }
    }
};

Image& SharedImage() {
    static Image image;
    return image;
}

void BM_FormatScanBesideCat(benchmark::State& state) {
    auto& image = SharedImage();
    const uint64_t imageBytes = fs::file_size(image.path);
    velmora::bench::TimeCat(image.path);  // into the page cache
    velmora::DiskEntry disk;
    disk.path = image.path.string();
    disk.sizeBytes = imageBytes;
    velmora::PartitionEntry partition;
    partition.startSector = kPartitionStart;
    partition.sectorCount = kPartitionBytes / 512;
    // The machine may be shared: besides the totals, each scan is set against
    // the cat run just before it, and the median of these ratios is reported.
    double catSeconds = 0, scanSeconds = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        double cat = velmora::bench::TimeCat(image.path);
        if (cat < 0) {
            state.SkipWithError("cat failed");
            break;
        }
        disk.FoundDirectorySectors.clear();
        velmora::ProgressContext progress;
        auto start = std::chrono::steady_clock::now();
        bool opened = velmora::ScanFormattedFat(disk, &partition, progress, partition.startSector, partition.sectorCount);
        std::chrono::duration<double> scan = std::chrono::steady_clock::now() - start;
        if (!opened || disk.FoundDirectorySectors.size() != partition.sectorCount / kDirectoryEvery) {
            state.SkipWithError("the scan missed directory sectors");
            break;
        }
        state.SetIterationTime(scan.count());
        catSeconds += cat;
        scanSeconds += scan.count();
        ratios.push_back((kPartitionBytes / scan.count()) / (imageBytes / cat));
    }
    if (scanSeconds == 0 || catSeconds == 0) return;
    const double gib = 1 << 30;
    const double iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPartitionBytes));
    state.counters["cat_GiB_per_s"] = iterations * imageBytes / catSeconds / gib;
    state.counters["scan_GiB_per_s"] = iterations * kPartitionBytes / scanSeconds / gib;
    state.counters["scan_vs_cat"] = (kPartitionBytes / scanSeconds) / (imageBytes / catSeconds);
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.counters["median_scan_vs_cat"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_FormatScanBesideCat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
