/*
 * Opens the named images without the drives, shows a main window over them and walks its
 * accessible objects depth first. Each object becomes a row on standard output, while images that
 * fail are named on standard error, so the two can be redirected apart. The window has to be shown
 * and its posted events delivered before the walk reads it.
 */
#include "app/control_texts.h"

#include <QAccessible>
#include <QApplication>
#include <QMetaEnum>
#include <cstdio>

#include "app/application.h"
#include "ui/main/main_window.h"
#include "ui/runner/operation_runner.h"

namespace velmora::app {
namespace {

// A tab parts the columns and a newline ends the row, so neither may come from the text itself.
QString OneLine(QString text) { return text.replace('\n', ' ').replace('\t', ' '); }

void Print(QAccessibleInterface* object, int depth) {
    if (object == nullptr || !object->isValid()) return;
    const QString line = QString(depth * 2, ' ') + QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(object->role())) + '\t' +
                         OneLine(object->text(QAccessible::Name)) + '\t' + OneLine(object->text(QAccessible::Description));
    std::printf("%s\n", line.toUtf8().constData());
    for (int child = 0; child < object->childCount(); ++child) Print(object->child(child), depth + 1);
}

}  // namespace

int PrintControlTexts(const std::vector<std::string>& images) {
    StartUpDisks loaded = LoadStartUpDisks(images, false);
    for (const auto& failure : loaded.failedImages) std::fprintf(stderr, "velmora: %s\n", failure.c_str());
    // One failed image ends the run here, even when the others opened.
    if (!loaded.failedImages.empty()) return 1;
    ui::OperationRunner runner;
    ui::MainWindow window(loaded.disks, runner);
    window.resize(1024, 768);
    window.show();
    // The layouts the show asked for, without running an event loop.
    QCoreApplication::sendPostedEvents();
    Print(QAccessible::queryAccessibleInterface(&window), 0);
    return 0;
}

}  // namespace velmora::app
