// The test classes the window tests' main runs, one per window.
#pragma once

#include <QObject>
#include <memory>

namespace velmora::uitest {

std::unique_ptr<QObject> MakeMainWindowTest();
std::unique_ptr<QObject> MakeDiskListTest();
std::unique_ptr<QObject> MakeScanControlTest();
std::unique_ptr<QObject> MakeKeyboardTest();
std::unique_ptr<QObject> MakeLanguageTest();
std::unique_ptr<QObject> MakeRunnerTest();

}  // namespace velmora::uitest
