// One MFT record (the first 1024 bytes, or as many as the record's header
// gives itself, up to 4096) taken in every mode, and the bytes after it as a
// run list and an attribute list.
#include <algorithm>
#include <vector>

#include "disk/boot_sectors.h"
#include "fs/ntfs/mft_record.h"
#include "fs/ntfs/ntfs_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    uint32_t stored = StoredMftRecordBytes({data, size});
    const size_t recordBytes = stored != 0 ? stored : kDefaultMftRecordBytes;
    const size_t taken = std::min(size, recordBytes);
    std::vector<uint8_t> record(data, data + taken);
    record.resize(recordBytes);
    std::span<const uint8_t> rest(data + taken, size - taken);

    ListAttributes(record);
    SummarizeMftRecord(record);
    for (RecordMode mode : {RecordMode::kBase, RecordMode::kExtension}) {
        std::vector<uint8_t> copy = record;
        MftRecordInfo info;
        if (AcceptMftRecord(copy, 5, mode, info)) ParseMftAttributes(copy, RecordParse::kData, info, nullptr);
    }
    for (RecordParse mode : {RecordParse::kData, RecordParse::kSweep, RecordParse::kScanned}) {
        MftRecordInfo info;
        AttributeListRefs refs;
        ParseMftAttributes(record, mode, info, &refs);
        NtfsNodeSize(info);
    }
    RunList runs;
    DecodeRunList(rest, runs);
    ReadAttributeList(rest);
    return 0;
}
