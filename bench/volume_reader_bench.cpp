// Sequential reads of a striped volume over two member image files in 1 MiB
// requests, beside reading the same bytes from the member files directly.
// The members are written once and then read from the page cache, so the
// figures compare the reader's own cost with the plain reads underneath it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "bench_support.h"
#include "disk/volume_reader.h"

namespace {


constexpr uint64_t kMemberBytes = 256ull << 20;
constexpr uint64_t kRequest = 1 << 20;

struct Members {
    velmora::bench::BenchFolder folder{"volume"};
    std::vector<std::string> paths;

    Members() {
        std::mt19937_64 random(7);
        std::vector<uint64_t> block(kRequest / 8);
        for (int m = 0; m < 2; ++m) {
            paths.push_back((folder.path() / ("member" + std::to_string(m) + ".img")).string());
            std::ofstream out(paths.back(), std::ios::binary);
            for (uint64_t done = 0; done < kMemberBytes; done += kRequest) {
                for (auto& word : block) word = random();
                out.write(reinterpret_cast<const char*>(block.data()), kRequest);
            }
        }
    }
};

Members& SharedMembers() {
    static Members members;
    return members;
}

velmora::VolumeSource Striped(const Members& members) {
    velmora::VolumeSource source;
    source.sourceKind = velmora::source_kind::kStriped;
    source.stripeSectors = 128;
    for (uint8_t m = 0; m < 2; ++m) {
        velmora::VolumeMember member;
        member.memberIndex = m;
        member.devicePath = members.paths[m];
        member.sectorCount = kMemberBytes / 512;
        source.members[m] = member;
    }
    return source;
}

void BM_StripedVolumeThroughReadVolume(benchmark::State& state) {
    auto& members = SharedMembers();
    velmora::VolumeReader reader(Striped(members), 512);
    std::vector<uint8_t> buffer(kRequest);
    for (auto _ : state) {
        for (uint64_t at = 0; at < 2 * kMemberBytes; at += kRequest) {
            auto result = reader.ReadVolume(at, buffer);
            if (result.bytes != kRequest) state.SkipWithError("short read");
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kMemberBytes));
}

void BM_MembersReadDirectly(benchmark::State& state) {
    auto& members = SharedMembers();
    std::vector<velmora::SharedDevice> devices;
    for (const auto& path : members.paths) devices.push_back(velmora::OpenSharedDevice(path));
    std::vector<uint8_t> buffer(kRequest);
    for (auto _ : state) {
        for (uint64_t at = 0; at < kMemberBytes; at += kRequest) {
            for (const auto& device : devices) {
                if (device->ReadAt(at, buffer).bytes != kRequest) state.SkipWithError("short read");
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kMemberBytes));
}

// Interleaved so that both see the same cache state.
BENCHMARK(BM_MembersReadDirectly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StripedVolumeThroughReadVolume)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
