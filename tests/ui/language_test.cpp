// The windows' language, chosen as the command line chooses it: the real
// program started under each locale tells what its controls say, and under
// Chinese Qt's own dialog buttons speak it too.
#include <QApplication>
#include <QDialogButtonBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "app/application.h"
#include "platform/message_catalog.h"
#include "ui_tests.h"

namespace velmora::uitest {
namespace {

// Checks language from two sides. The data-driven slot starts the built program as a child process
// once per row, with the row's locale variables, and searches the control texts it prints for six
// expected entries. The last slot stays in the test process: it sets the language on the running
// application and reads the captions of a standard button box.
class LanguageTest : public QObject {
    Q_OBJECT
private slots:
    void ProgramSpeaksTheLanguageOfItsLocale_data();
    void ProgramSpeaksTheLanguageOfItsLocale();
    void QtDialogsSpeakChinese();
};

void LanguageTest::ProgramSpeaksTheLanguageOfItsLocale_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("chinese");
    QTest::newRow("LANG=C") << QStringList{"LANG=C"} << false;
    QTest::newRow("LANG=C.UTF-8") << QStringList{"LANG=C.UTF-8"} << false;
    QTest::newRow("LANG=en_US.UTF-8") << QStringList{"LANG=en_US.UTF-8"} << false;
    QTest::newRow("LANG=zh_CN.UTF-8") << QStringList{"LANG=zh_CN.UTF-8"} << true;
    // The first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set decides.
    QTest::newRow("LC_ALL over LANG") << QStringList{"LC_ALL=zh_CN.UTF-8", "LANG=C"} << true;
    QTest::newRow("LANGUAGE over LANG") << QStringList{"LANGUAGE=en", "LANG=zh_CN.UTF-8"} << false;
}

void LanguageTest::ProgramSpeaksTheLanguageOfItsLocale() {
    QFETCH(QStringList, environment);
    QFETCH(bool, chinese);
    QStringList variables;
    // Drops the four locale variables inherited from the test process, since an inherited
    // LC_ALL=zh_CN.UTF-8 would outrank the LANG=C row. The name is the text before the first '=',
    // so an entry whose value contains '=' is still kept whole.
    for (const QString& entry : QProcess::systemEnvironment()) {
        const QString name = entry.section('=', 0, 0);
        if (name != "LANGUAGE" && name != "LC_ALL" && name != "LC_MESSAGES" && name != "LANG") variables << entry;
    }
    QProcess program;
    program.setEnvironment(variables + environment);
    program.start(QStringLiteral(VELMORA_PROGRAM), {QStringLiteral("--texts")});
    // False on a timeout or a failed start, so the exit code is read only after the program has
    // really ended.
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    QStringList shown;
    // Keeps the first two tab-separated fields, so "Button\tStop\tmore" becomes "Button\tStop".
    for (const QString& line : QString::fromUtf8(program.readAllStandardOutput()).split('\n'))
        shown << line.trimmed().section('\t', 0, 1);
    // The headings, the buttons and the list, as the user reads them.
    const QStringList expected = chinese ? QStringList{"Button\t文件删除恢复", "Button\t扫描丢失分区", "StaticText\t操作方法",
                                                       "Tree\t磁盘列表", "Button\t停止", "Button\t关闭"}
                                         : QStringList{"Button\tDeleted files", "Button\tFind lost partitions",
                                                       "StaticText\tHow to", "Tree\tDisk list", "Button\tStop",
                                                       "Button\tClose"};
    // Order and extra lines do not matter, but each entry must match exactly.
    for (const QString& text : expected) QVERIFY2(shown.contains(text), qPrintable(text));
}

void LanguageTest::QtDialogsSpeakChinese() {
    if (platform::LanguageFromEnvironment([](const char* name) { return std::getenv(name); }) !=
        platform::UiLanguage::kChinese)
        QSKIP("the window tests run under a Chinese locale");
    // Must come before the box is built, so that its standard buttons are created with translated
    // captions.
    app::SetUpLanguage(*qApp);
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
}

}  // namespace

std::unique_ptr<QObject> MakeLanguageTest() { return std::make_unique<LanguageTest>(); }

}  // namespace velmora::uitest

#include "language_test.moc"
