// velmora: the windowed program.
//   velmora [IMAGE...]                  the drives, then the named image files
//   velmora --screenshots DIR [IMAGE...] pictures of the windows, offscreen
//   velmora --texts [IMAGE...]          what a screen reader reads, offscreen
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/control_texts.h"
#include "app/screenshots.h"
#include "ui/skin/skin_style.h"

namespace {

void PrintUsage() {
    std::printf(
        "usage: velmora [IMAGE...]\n"
        "       velmora --screenshots DIR [IMAGE...]\n"
        "       velmora --texts [IMAGE...]\n"
        "Shows this machine's drives and the image files named, for recovering what they lost.\n"
        "Velmora never writes to a disk or image it reads.\n"
        "  --screenshots DIR  write pictures of every window into DIR (offscreen) and exit;\n"
        "                     over the images named, or the demo disk that ./run.sh builds\n"
        "  --texts            print what a screen reader reads from the main window\n"
        "                     (role, name, description of every control; offscreen) and exit\n"
        "Reading raw drives needs root or membership in the group 'disk'.\n");
}

}  // namespace

int main(int argc, char** argv) {
    // An option counts only as the first argument: in `velmora disk.img --texts` the second word
    // is taken for an image name.
    const bool screenshots = argc > 1 && std::strcmp(argv[1], "--screenshots") == 0;
    const bool texts = argc > 1 && std::strcmp(argv[1], "--texts") == 0;
    // Help and the usage error are answered before QApplication exists, so both work without a
    // display.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintUsage();
        return 0;
    }
    if (screenshots && argc < 3) {
        PrintUsage();
        return 2;
    }
    // Qt chooses its platform plugin while QApplication is constructed, so the variable has to be
    // set before that. It replaces a value the user's environment already holds.
    if (screenshots || texts) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt takes the options it knows itself, such as -style, out of argc and argv, so the image
    // loop below does not see them.
    QApplication application(argc, argv);
    velmora::app::SetUpLanguage(application);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    velmora::ui::skin::InstallSkin();

    std::vector<std::string> images;
    // Images start after the words already used: at 3 for `--screenshots DIR a.img`, at 2 for
    // `--texts a.img`, at 1 for `a.img` alone.
    for (int arg = screenshots ? 3 : texts ? 2 : 1; arg < argc; ++arg) images.emplace_back(argv[arg]);
    if (screenshots) return velmora::app::RenderScreenshots(argv[2], images);
    if (texts) return velmora::app::PrintControlTexts(images);
    return velmora::app::Application().Run(images);
}
