// The windowed program timed as a whole process, for comparison with the
// same work from velmora-cli:
//   window_bench start [IMAGE]   start-up until the main window is shown, then exit
//   window_bench deep-scan IMAGE a deep scan of the image's disk from the window
//   window_bench precise IMAGE   a precise lost-partition search from the window
// Runs offscreen; exits 0 when the work was done. The scans print the
// seconds from the command to the rows refreshed, the window's start left out.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/application.h"
#include "operations/disk_list.h"
#include "ui/disks/disk_list_model.h"
#include "ui/disks/disk_list_panel.h"
#include "ui/disks/disk_tree_view.h"
#include "ui/runner/main_window_state.h"
#include "ui/disks/lost_partition_search_dialog.h"
#include "ui/main/main_window.h"
#include "ui/runner/operation_runner.h"

namespace {

// Quits as soon as the main window has been shown.
class QuitWhenShown : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<velmora::ui::MainWindow*>(object))
            QTimer::singleShot(0, qApp, &QApplication::quit);
        return false;
    }
};

int Scan(const std::string& mode, const std::string& image) {
    using namespace velmora;
    DiskList disks;
    if (operations::OpenImage(disks, image).Failed()) return 1;
    ui::OperationRunner runner;
    ui::MainWindow window(disks, runner);
    window.resize(1536, 864);
    window.show();
    const bool precise = mode == "precise";
    window.FunctionClicked(precise ? ui::function::kLostPartitions : ui::function::kDeepScan);
    ui::DiskListPanel& list = *window.DiskListWindow();
    list.Tree()->setCurrentIndex(list.Model()->index(0, 0));
    if (precise) {
        // Answers the mode question the search asks first.
        QTimer::singleShot(0, [] {
            auto* question = qobject_cast<ui::LostPartitionSearchDialog*>(QApplication::activeModalWidget());
            if (!question) return;
            question->PreciseButton()->setChecked(true);
            question->accept();
        });
    }
    QEventLoop waiting;
    QObject::connect(&list, &ui::DiskListPanel::OperationEnded, &waiting, &QEventLoop::quit);
    QElapsedTimer took;
    took.start();
    list.StartScan();
    if (!list.OperationRunning()) return 1;
    waiting.exec();
    std::printf("%.3f %s\n", took.nsecsElapsed() / 1e9, list.StatusText().toUtf8().constData());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!(argc == 3 || (argc == 2 && mode == "start"))) {
        std::fprintf(stderr, "usage: window_bench start [IMAGE] | deep-scan IMAGE | precise IMAGE\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (mode != "start") return Scan(mode, argv[2]);
    QuitWhenShown quit;
    application.installEventFilter(&quit);
    std::vector<std::string> images;
    if (argc == 3) images.emplace_back(argv[2]);
    return velmora::app::Application().Run(images);
}
