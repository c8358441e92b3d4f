// One MFT record (the first 1024 bytes) taken in every mode, and the bytes
// after it as a run list and an attribute list.
#include <algorithm>
#include <vector>

#include "fs/ntfs/mft_record.h"
#include "fs/ntfs/ntfs_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    std::vector<uint8_t> record(data, data + std::min<size_t>(size, 1024));
    record.resize(1024);
    std::span<const uint8_t> rest(data + std::min<size_t>(size, 1024), size - std::min<size_t>(size, 1024));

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
