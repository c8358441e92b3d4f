// Parsing the tables of a disk with a long chain of logical partitions, the
// largest table a disk can hold.
#include <benchmark/benchmark.h>

#include <cstring>

#include "disk/partition_tables.h"

namespace {

// Fills one 16-byte slot of the table at byte 446 of the sector, so slot 1 begins at byte 462, and
// signs the sector as a table.
void PutSlot(std::vector<uint8_t>& disk, uint64_t sector, int index, uint8_t type, uint32_t start, uint32_t count) {
    uint8_t* slot = disk.data() + sector * 512 + 446 + 16 * index;
    slot[4] = type;
    std::memcpy(slot + 8, &start, 4);
    std::memcpy(slot + 12, &count, 4);
    disk[sector * 512 + 510] = 0x55;
    disk[sector * 512 + 511] = 0xAA;
}

std::vector<uint8_t> ChainDisk(uint32_t logicals) {
    const uint32_t extended = 2048, step = 64;
    // One step per logical plus a spare: 4 logicals give 2048 + 5 * 64 = 2368 sectors.
    std::vector<uint8_t> disk((extended + (logicals + 1) * step) * 512ull);
    PutSlot(disk, 0, 0, 0x0F, extended, logicals * step + step);
    for (uint32_t i = 0; i < logicals; ++i) {
        uint64_t ebr = extended + i * step;
        PutSlot(disk, ebr, 0, 0x83, 8, step - 8);
        // The link counts from the extended partition's start, not from this table: at i = 0 it
        // holds 64, meaning sector 2112. The last table gets no link, which ends the chain.
        if (i + 1 < logicals) PutSlot(disk, ebr, 1, 0x05, (i + 1) * step, step);
    }
    return disk;
}

void BM_ReadPartitionTablesChain(benchmark::State& state) {
    auto device = velmora::platform::DeviceHandle::FromBytes(ChainDisk(static_cast<uint32_t>(state.range(0))));
    for (auto _ : state) {
        velmora::DiskList disks;
        velmora::DiskEntry disk;
        disk.sizeBytes = *device.Size();
        velmora::ReadPartitionTables(disks, disk, device);
        benchmark::DoNotOptimize(disk.partitions.size());
    }
}
BENCHMARK(BM_ReadPartitionTablesChain)->Arg(4)->Arg(256);

}  // namespace
