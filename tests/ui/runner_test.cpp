// The application's operation runner: one claim for every window, its
// finds handed over in batches, and a close that never waits on a worker,
// not for a box the worker shows nor for a read that stalls.
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <optional>
#include <thread>
#include <variant>

#include "operations/operation_busy.h"
#include "platform/message_hook.h"
#include "support/faulty_mount.h"
#include "ui/disks/disk_list_panel.h"
#include "ui/main/main_window.h"
#include "ui/runner/progress_dialog.h"
#include "ui/runner/message_boxes.h"
#include "ui_support.h"
#include "ui_tests.h"

namespace velmora::uitest {
namespace {

using namespace std::chrono_literals;
using ui::DiskListPanel;
using ui::MainWindow;
using ui::OperationRunner;
using ui::ProgressRelay;

class RunnerTest : public QObject {
    Q_OBJECT
private slots:
    void OneRunnerServesEveryWindow();
    void CloseWaitsForAnOperationThatStops_data();
    void CloseWaitsForAnOperationThatStops();
    void FindsArriveInBatches();
    void AFullRelayHoldsTheEngineUntilTaken();
    void CloseWhileAReadStalls();
};

// An operation that runs until it is asked to stop, then shows a message
// when told to, as an engine meeting a damaged record would.
OperationRunner::Work UntilStopped(bool messageAfterStop) {
    return [messageAfterStop](ProgressContext& progress) {
        while (!progress.StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (messageAfterStop) platform::ShowMessage("Velmora", "after the stop");
        return operations::Outcome{};
    };
}

void RunnerTest::OneRunnerServesEveryWindow() {
    DiskList disks;
    OperationRunner runner;
    MainWindow first(disks, runner), second(disks, runner);
    ShowAndWait(second);
    QSignalSpy started(&runner, &OperationRunner::aboutToStart);
    QSignalSpy finished(&runner, &OperationRunner::finished);
    QVERIFY(!operations::OperationBusy());
    QVERIFY(runner.Start({}, UntilStopped(false)));
    QCOMPARE(started.count(), 1);
    QVERIFY(operations::OperationBusy());
    // Whichever window a command comes from, it is refused while one runs.
    QVERIFY(!runner.Start({}, UntilStopped(false)));
    second.DiskListWindow()->OpenImageFile();
    QCOMPARE(second.DiskListWindow()->StatusText(), QStringLiteral("警告: 请等待当前操作完成"));
    QVERIFY(!second.DiskListWindow()->OperationRunning());
    runner.RequestStop();
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.count(), 1);
    QVERIFY(!operations::OperationBusy());
    QVERIFY(!runner.Busy());
}

void RunnerTest::CloseWaitsForAnOperationThatStops_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("messageAfterStop");
    QTest::newRow("kept running") << int(QMessageBox::No) << false;
    QTest::newRow("stopped") << int(QMessageBox::Yes) << false;
    // The worker's box shows while the window waits, not inside its close.
    QTest::newRow("stopped, the worker asks") << int(QMessageBox::Yes) << true;
}

void RunnerTest::CloseWaitsForAnOperationThatStops() {
    QFETCH(int, answer);
    QFETCH(bool, messageAfterStop);
    DiskList disks;
    OperationRunner runner;
    MainWindow window(disks, runner);
    ui::ShowEngineMessagesIn(&window);
    ShowAndWait(window);
    QSignalSpy finished(&runner, &OperationRunner::finished);
    QVERIFY(runner.Start({}, UntilStopped(messageAfterStop)));
    MessageBoxAnswer question(answer);
    QElapsedTimer closing;
    closing.start();
    QVERIFY(!window.close());
    QVERIFY(question.Shown());
    QCOMPARE(question.Text(), QStringLiteral("操作正在进行: 停止操作并退出?"));
    QVERIFY2(closing.elapsed() < 2000, "the close waited for the operation");
    QVERIFY(window.isVisible());
    if (answer == QMessageBox::No) {
        QTest::qWait(100);
        QVERIFY(runner.Busy());
        QVERIFY(!runner.StopRequested());
        runner.RequestStop();
        QVERIFY(finished.wait(5000));
        QVERIFY(window.isVisible());
        return;
    }
    QVERIFY(runner.StopRequested());
    // A second close while it stops asks nothing and closes nothing.
    QVERIFY(!window.close());
    std::optional<MessageBoxAnswer> box;
    if (messageAfterStop) box.emplace(QMessageBox::Ok);
    QVERIFY(WaitForEnd(finished));
    if (box) QCOMPARE(box->Text(), QStringLiteral("after the stop"));
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
    QVERIFY(!operations::OperationBusy());
}

FileFoundEvent Find(uint64_t sector) {
    FileFoundEvent event;
    event.startSector = sector;
    return event;
}

void RunnerTest::FindsArriveInBatches() {
    constexpr uint64_t kFinds = 100000;
    OperationRunner runner;
    std::vector<uint64_t> sectors;
    int batches = 0;
    QObject::connect(&runner, &OperationRunner::eventsArrived, [&](const std::vector<EngineEvent>& batch) {
        ++batches;
        for (const EngineEvent& event : batch) sectors.push_back(std::get<FileFoundEvent>(event).startSector);
    });
    QSignalSpy finished(&runner, &OperationRunner::finished);
    QVERIFY(runner.Start({}, [](ProgressContext& progress) {
        for (uint64_t sector = 0; sector < kFinds; ++sector) {
            progress.FileFound(Find(sector));
            if (sector % 1000 == 0) std::this_thread::sleep_for(1ms);
        }
        return operations::Outcome{};
    }));
    QVERIFY(WaitForEnd(finished));
    // Every find, in order, before finished; far fewer batches than finds.
    QCOMPARE(sectors.size(), kFinds);
    for (uint64_t sector = 0; sector < kFinds; ++sector) QCOMPARE(sectors[sector], sector);
    QVERIFY2(batches > 0 && batches < 1000, qPrintable(QString::number(batches)));
}

void RunnerTest::AFullRelayHoldsTheEngineUntilTaken() {
    constexpr size_t kBound = 8;
    ProgressRelay relay(kBound);
    std::atomic<uint64_t> sent{0};
    std::thread engine([&] {
        for (uint64_t sector = 0; sector < 3 * kBound; ++sector) {
            relay.OnEvent(Find(sector));
            ++sent;
        }
    });
    QTRY_COMPARE(sent.load(), uint64_t{kBound});
    QTest::qWait(50);
    QCOMPARE(sent.load(), uint64_t{kBound});
    std::vector<EngineEvent> taken;
    while (taken.size() < 3 * kBound) {
        auto batch = relay.TakeEvents();
        QVERIFY(batch.size() <= kBound);
        taken.insert(taken.end(), batch.begin(), batch.end());
        std::this_thread::sleep_for(1ms);
    }
    engine.join();
    for (size_t i = 0; i < taken.size(); ++i) QCOMPARE(std::get<FileFoundEvent>(taken[i]).startSector, uint64_t{i});
    // Once nobody takes, the engine goes on and the finds are dropped.
    relay.Abandon();
    for (uint64_t sector = 0; sector < 2 * kBound; ++sector) relay.OnEvent(Find(sector));
    QVERIFY(relay.TakeEvents().empty());
}

// A deep scan held in a read that stalls: the close returns at once, and the
// window closes once the read came back, within the stall.
void RunnerTest::CloseWhileAReadStalls() {
    VELMORA_FIXTURE_OR_SKIP(demo, "demo-disk.img");
    constexpr auto kStall = 3000ms;
    // Inside the first volume's data, past everything opening the image reads.
    constexpr uint64_t kStalledSector = 60000;
    test::FaultyMount mount(demo.toStdString(), {}, {kStalledSector}, kStall);
    if (!mount.Available()) QSKIP(mount.WhyUnavailable().c_str());
    ShownWindow shown({QString::fromStdString(mount.Image().string())});
    QVERIFY(shown.Opened());
    MainWindow& window = shown.Window();
    DiskListPanel& list = shown.List();
    ClickFunction(window, ui::function::kDeepScan);
    QVERIFY(ClickRow(list, DiskRow(list, 0)));
    QSignalSpy ended(&list, &DiskListPanel::OperationEnded);
    QTest::mouseClick(list.ScanButton(), Qt::LeftButton);
    QVERIFY(list.OperationRunning());
    // Stalled: the bar stands still while the scan runs.
    QElapsedTimer waited;
    waited.start();
    for (int64_t last = -1;;) {
        const auto now = static_cast<int64_t>(list.ProgressWindow()->Position());
        if (now > 0 && now == last) break;
        last = now;
        QVERIFY2(ended.isEmpty() && waited.elapsed() < 20000, "the scan never met the stalled read");
        QTest::qWait(300);
    }
    MessageBoxAnswer stopIt(QMessageBox::Yes);
    MessageBoxAnswer discard(QMessageBox::Discard);
    QElapsedTimer closing;
    closing.start();
    QVERIFY(!window.close());
    QVERIFY(stopIt.Shown());
    QVERIFY2(closing.elapsed() < 1000, "the close waited for the stalled read");
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), std::chrono::milliseconds(kStall).count() + 2000);
    QVERIFY(!ended.isEmpty());
    QVERIFY(!operations::OperationBusy());
}

}  // namespace

std::unique_ptr<QObject> MakeRunnerTest() { return std::make_unique<RunnerTest>(); }

}  // namespace velmora::uitest

#include "runner_test.moc"
