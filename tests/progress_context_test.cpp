// What a front end hears from an engine: bad ranges joined and passed on in
// order, steps as positions, and record loops that report at most once per
// interval however many records they pass.
#include "disk/progress_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>

#include "disk/image_file.h"
#include "disk/report_throttle.h"
#include "fs/ntfs/ntfs_tree_build.h"
#include "fs/tree_walk.h"
#include "support/event_recorder.h"
#include "support/held_trees.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using platform::ReadFaultCause;

// Turns an event into one line of text so that a whole sequence can be compared at once. A kind
// without a branch here gives an empty string, which still takes a place in the list, so an
// unexpected event makes the comparison fail.
std::string Describe(const EngineEvent& event) {
    std::ostringstream out;
    if (const auto* fault = std::get_if<platform::ReadFault>(&event))
        out << "bad " << fault->device << " " << fault->firstSector << "+" << fault->sectorCount << " "
            << platform::ReadFaultCauseText(fault->cause);
    else if (const auto* progress = std::get_if<ProgressEvent>(&event))
        out << "at " << progress->position << "/" << progress->maximum;
    else if (const auto* status = std::get_if<StatusEvent>(&event))
        out << "status " << StatusText(*status);
    return out.str();
}

// Keeps every call as text in the order it came, so a test can check both the order and the number
// of calls.
struct CountingSink final : ProgressSink {
    std::vector<std::string> calls;
    void SetRange(uint64_t maximum, uint64_t step) override {
        calls.push_back("range " + std::to_string(maximum) + " " + std::to_string(step));
    }
    void Step() override { calls.push_back("step"); }
    void SetPosition(uint64_t position) override { calls.push_back("position " + std::to_string(position)); }
    void Close() override { calls.push_back("close"); }
    void StatusChanged(const std::string& text) override { calls.push_back("status " + text); }
};

TEST(ProgressContext, JoinsRunsOfBadSectorsAndPassesThemOnBeforeWhatFollows) {
    test::EventRecorder recorder;
    CountingSink sink;
    ProgressContext progress(&sink, nullptr, &recorder);
    // Ranges join only when device and cause match and the sectors touch: 10+1 and 11+2 become
    // 10+3. Sector 13 touches but has another cause, 14 is on another device, and 16 leaves a gap
    // at 15, so each of these starts a new run.
    progress.BadRange({"/dev/a", 10, 1, ReadFaultCause::kUnreadable});
    progress.BadRange({"/dev/a", 11, 2, ReadFaultCause::kUnreadable});
    progress.BadRange({"/dev/a", 13, 1, ReadFaultCause::kStalled});
    progress.BadRange({"/dev/b", 14, 1, ReadFaultCause::kStalled});
    progress.BadRange({"/dev/b", 16, 1, ReadFaultCause::kStalled});
    // The run at 16 is still open here and has to come out before the "at 0/8" event.
    progress.SetRange(8, 3);
    progress.Step();
    // Two steps of 3 from position 3 would reach 9, so the position is held at the maximum of 8.
    // The sink gets it as a position, not as two steps.
    progress.Step(2);
    progress.SetStatus(StatusId::kSectorsScanned, 40960);
    {
        BadRangeWatch watch(progress);
        // These calls give bytes, the events sectors: 1024 bytes from sector 7 cover 7 and 8, and
        // 10 bytes at sector 9 count as a whole sector, which joins up to 7+3.
        platform::RecordReadFault("/dev/c", 512 * 7, 1024, ReadFaultCause::kUnreadable);
        platform::RecordReadFault("/dev/c", 512 * 9, 10, ReadFaultCause::kUnreadable);
    }
    // Only Close follows this range, so its event shows that closing passes on a run still held.
    progress.BadRange({"/dev/a", 20, 1, ReadFaultCause::kUnreadable});
    progress.Close();
    platform::TakeReadFaults();

    std::vector<std::string> events;
    for (const EngineEvent& event : recorder.events) events.push_back(Describe(event));
    EXPECT_EQ(events, (std::vector<std::string>{"bad /dev/a 10+3 I/O error", "bad /dev/a 13+1 no answer",
                                                "bad /dev/b 14+1 no answer", "bad /dev/b 16+1 no answer", "at 0/8",
                                                "at 3/8", "at 8/8", "status 40960 扇区被扫描",
                                                "bad /dev/c 7+3 I/O error", "bad /dev/a 20+1 I/O error"}));
    // Bad ranges reach the recorder alone, while the close reaches the sink and leaves no event.
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"range 8 3", "step", "position 8", "status 40960 扇区被扫描",
                                                    "close"}));
    EXPECT_EQ(progress.Status(), "40960 扇区被扫描");
}

// An MFT of thousands of records, as mkntfs and ntfs-3g wrote it: the sweep
// reports where it is a few times, not once per record.
TEST(ProgressContext, RecordLoopsReportAtMostOncePerInterval) {
    const fs::path image = fs::path(VELMORA_FIXTURE_DIR) / "ntfs" / "volume.img";
    if (!fs::exists(image)) GTEST_SKIP() << "no NTFS fixture (mkntfs or ntfs-3g missing?)";
    DiskList disks;
    platform::OpenError error;
    ASSERT_TRUE(OpenImageFile(disks, image.string(), &error)) << error.message;
    DiskEntry& disk = disks.back();
    ASSERT_EQ(disk.partitions.size(), 1u);
    auto reader = OpenVolume(disk, nullptr, nullptr);
    ASSERT_TRUE(reader);
    CountingSink sink;
    ProgressContext progress(&sink);
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(OpenNtfsVolume(disk, disk.partitions.front(), *reader, progress));
    // The division drops the fraction: an opening that lasts 2.5 intervals gives 2, and a bound of
    // 2 * (2 + 2) + 3 = 11 calls. A slow machine raises the bound with the time it takes.
    auto intervals = (std::chrono::steady_clock::now() - started) / ReportThrottle::kReportInterval;

    size_t records = 0;
    WalkBelow(test::NtfsOf(disk.partitions.front()).root, 0, [&](const NtfsNode&, int) -> std::optional<int> {
        ++records;
        return 0;
    });
    // With few records even one report for each could stay under the bound, and the test would
    // prove nothing.
    ASSERT_GT(records, 1000u);
    // The first report, one per interval and the last, with the range, the
    // status cleared at the start and the close around them.
    size_t bound = 2 * (static_cast<size_t>(intervals) + 2) + 3;
    EXPECT_LE(sink.calls.size(), bound);
    // Searched from the back because other calls, such as the close, may follow the last status.
    auto last = std::find_if(sink.calls.rbegin(), sink.calls.rend(), [](const std::string& call) {
        return call.starts_with("status ");
    });
    ASSERT_NE(last, sink.calls.rend());
    EXPECT_TRUE(last->ends_with(" 项被找到")) << *last;
    EXPECT_EQ("status " + progress.Status(), *last);
}

}  // namespace
}  // namespace velmora
