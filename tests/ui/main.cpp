// Runs every window test class in turn; fails when any of them failed.
#include <QApplication>
#include <QTest>

#include "ui/skin/skin_style.h"
#include "ui_tests.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    velmora::ui::skin::InstallSkin();
    int failed = 0;
    for (auto make : {velmora::uitest::MakeMainWindowTest, velmora::uitest::MakeDiskListTest,
                      velmora::uitest::MakeScanControlTest, velmora::uitest::MakeKeyboardTest,
                      velmora::uitest::MakeLanguageTest, velmora::uitest::MakeRunnerTest}) {
        std::unique_ptr<QObject> test = make();
        failed += QTest::qExec(test.get(), argc, argv) != 0;
    }
    return failed == 0 ? 0 : 1;
}
