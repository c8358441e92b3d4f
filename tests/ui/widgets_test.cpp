// The skinned widgets driven as a user would, offscreen.
#include <QSignalSpy>
#include <QTest>

#include <QEnterEvent>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <limits>

#include "ui/main/function_button.h"
#include "ui/skin/skin.h"
#include "ui/skin/percent_bar.h"

using velmora::ui::FunctionButton;
using velmora::ui::PercentBar;
namespace skin = velmora::ui::skin;

namespace {

const QColor kNormal{10, 40, 90};
const QColor kHover{60, 120, 200};
const QColor kPressed{0, 20, 50};

// Three 12 x 10 frames of solid colours whose left column and top-right
// corner are the shape key.
QImage SolidFrames()
{
    QImage frames(36, 10, QImage::Format_RGB32);
    QPainter painter(&frames);
    painter.fillRect(0, 0, 12, 10, kNormal);
    painter.fillRect(12, 0, 12, 10, kHover);
    painter.fillRect(24, 0, 12, 10, kPressed);
    for (int frame = 0; frame < 3; ++frame) {
        painter.fillRect(frame * 12, 0, 1, 10, skin::kShapeKey);
        painter.fillRect(frame * 12 + 9, 0, 3, 3, skin::kShapeKey);
    }
    return frames;
}

void Enter(FunctionButton& button)
{
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
}

void Leave(FunctionButton& button)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
}

// A button on a shown window, away from the pointer.
struct ShownButton {
    QWidget window;
    FunctionButton button{&window};

    ShownButton()
    {
        button.SetBitmap(SolidFrames());
        button.move(20, 20);
        window.setGeometry(300, 300, 60, 60);
        QCursor::setPos(0, 0);
        window.show();
    }
};

QColor ShownAt(FunctionButton& button, QPoint point) { return button.grab().toImage().pixelColor(point); }

}  // namespace

class WidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void ShapeIsEveryPixelButTheKey_data();
    void ShapeIsEveryPixelButTheKey();
    void SkinPicturesHaveNoKeyFringe();
    void FrameFollowsPointerAndButtons_data();
    void FrameFollowsPointerAndButtons();
    void FadeEndsOnTheTargetFrame();
    void DoubleClickClicksOnce();
    void ProgressText_data();
    void ProgressText();
    void ProgressFillsItsShare();
};

void WidgetsTest::ShapeIsEveryPixelButTheKey_data()
{
    QTest::addColumn<QImage>("frames");
    QTest::newRow("solid") << SolidFrames();
    QTest::newRow("function button") << skin::FunctionButtonFrames(0, QStringLiteral("文件删除恢复"));
    QTest::newRow("close button") << skin::WindowButtonFrames(skin::WindowButton::kClose);
}

void WidgetsTest::ShapeIsEveryPixelButTheKey()
{
    QFETCH(QImage, frames);
    QWidget window;
    FunctionButton button(&window);
    button.SetBitmap(frames);
    QCOMPARE(button.size(), QSize(frames.width() / 3, frames.height()));

    const QRegion shape = button.mask();
    int keyPixels = 0;
    for (int y = 0; y < button.height(); ++y) {
        for (int x = 0; x < button.width(); ++x) {
            const bool key = frames.pixelColor(x, y) == skin::kShapeKey;
            keyPixels += key;
            QVERIFY2(shape.contains(QPoint(x, y)) != key, qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
        }
    }
    QVERIFY(keyPixels > 0);
}

// A pixel blended with the key would show as a purple rim around the shape.
void WidgetsTest::SkinPicturesHaveNoKeyFringe()
{
    QList<QImage> pictures;
    for (int function = 0; function < 6; ++function) {
        pictures << skin::FunctionButtonFrames(function, QStringLiteral("Lost partitions"));
    }
    for (auto button : {skin::WindowButton::kMinimise, skin::WindowButton::kMaximise, skin::WindowButton::kClose}) {
        pictures << skin::WindowButtonFrames(button);
    }
    for (const QImage& picture : pictures) {
        QVERIFY(!picture.isNull());
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor colour = picture.pixelColor(x, y);
                const bool purple = colour.red() > colour.green() + 60 && colour.blue() > colour.green() + 60;
                QVERIFY2(colour == skin::kShapeKey || !purple,
                         qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
        }
    }
    QVERIFY(skin::FunctionButtonFrames(6, QStringLiteral("x")).isNull());
}

void WidgetsTest::FrameFollowsPointerAndButtons_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("frame");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("hover") << "enter" << 1 << kHover;
    QTest::newRow("hover and leave") << "enter leave" << 0 << kNormal;
    QTest::newRow("left button down") << "enter press" << 2 << kPressed;
    QTest::newRow("left button up again") << "enter press release" << 1 << kHover;
    QTest::newRow("right button") << "enter rightpress" << 1 << kHover;
    QTest::newRow("space key down") << "space" << 1 << kHover;
    QTest::newRow("space key up") << "space spaceup" << 0 << kNormal;
}

void WidgetsTest::FrameFollowsPointerAndButtons()
{
    QFETCH(QString, steps);
    QFETCH(int, frame);
    QFETCH(QColor, colour);
    ShownButton shown;
    FunctionButton& button = shown.button;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    QCOMPARE(button.TargetFrame(), 0);

    const QPoint inside(5, 5);
    for (const QString& step : steps.split(' ')) {
        if (step == "enter") {
            Enter(button);
        } else if (step == "leave") {
            Leave(button);
        } else if (step == "press") {
            QTest::mousePress(&button, Qt::LeftButton, {}, inside);
        } else if (step == "release") {
            QTest::mouseRelease(&button, Qt::LeftButton, {}, inside);
        } else if (step == "rightpress") {
            QTest::mousePress(&button, Qt::RightButton, {}, inside);
        } else if (step == "space") {
            QTest::keyPress(&button, Qt::Key_Space);
        } else if (step == "spaceup") {
            QTest::keyRelease(&button, Qt::Key_Space);
        }
    }
    QCOMPARE(button.TargetFrame(), frame);
    QTRY_VERIFY(button.FadeAlpha() > 254);
    QCOMPARE(ShownAt(button, inside), colour);
}

void WidgetsTest::FadeEndsOnTheTargetFrame()
{
    ShownButton shown;
    FunctionButton& button = shown.button;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    QCOMPARE(ShownAt(button, QPoint(5, 5)), kNormal);

    Enter(button);
    QCOMPARE(button.TargetFrame(), 1);
    QCOMPARE(button.FadeAlpha(), 30);
    QCOMPARE(ShownAt(button, QPoint(5, 5)), kNormal);  // nothing is blended before the first tick

    QTRY_VERIFY(button.FadeAlpha() > 254);
    const int last = button.FadeAlpha();
    QCOMPARE(ShownAt(button, QPoint(5, 5)), kHover);
    QTest::qWait(50);
    QCOMPARE(button.FadeAlpha(), last);  // the timer has stopped

    // A fade cut short by leaving starts again from its first alpha.
    Leave(button);
    QTest::qWait(25);
    Enter(button);
    QCOMPARE(button.FadeAlpha(), 30);
    QTRY_VERIFY(button.FadeAlpha() > 254);
    QCOMPARE(ShownAt(button, QPoint(5, 5)), kHover);
}

void WidgetsTest::DoubleClickClicksOnce()
{
    ShownButton shown;
    FunctionButton& button = shown.button;
    QSignalSpy clicked(&button, &FunctionButton::clicked);
    QSignalSpy doubleClicked(&button, &FunctionButton::doubleClicked);
    // What a window system delivers: press, release, double-click, release.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseDClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(doubleClicked.count(), 1);
}

void WidgetsTest::ProgressText_data()
{
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    QTest::addColumn<quint64>("lower");
    QTest::addColumn<quint64>("upper");
    QTest::addColumn<quint64>("position");
    QTest::addColumn<quint64>("shown");
    QTest::addColumn<QString>("text");
    QTest::newRow("default range") << quint64(0) << quint64(100) << quint64(37) << quint64(37) << "37%";
    QTest::newRow("rounds down") << quint64(0) << quint64(1000) << quint64(379) << quint64(379) << "37%";
    QTest::newRow("offset range") << quint64(1000) << quint64(3000) << quint64(2000) << quint64(2000) << "50%";
    QTest::newRow("full") << quint64(0) << quint64(7) << quint64(7) << quint64(7) << "100%";
    QTest::newRow("above the range") << quint64(0) << quint64(50) << quint64(80) << quint64(50) << "100%";
    QTest::newRow("below the range") << quint64(1000) << quint64(2000) << quint64(5) << quint64(1000) << "0%";
    QTest::newRow("empty range") << quint64(10) << quint64(10) << quint64(10) << quint64(10) << "0%";
    QTest::newRow("reversed range") << quint64(10) << quint64(5) << quint64(7) << quint64(10) << "0%";
    QTest::newRow("bytes of a huge disk") << quint64(0) << quint64(kMax) << quint64(kMax / 4 * 3) << quint64(kMax / 4 * 3)
                                          << "74%";
}

void WidgetsTest::ProgressText()
{
    QFETCH(quint64, lower);
    QFETCH(quint64, upper);
    QFETCH(quint64, position);
    QFETCH(quint64, shown);
    QFETCH(QString, text);
    PercentBar progress;
    if (lower != 0 || upper != 100) {
        progress.SetRange(lower, upper);
    }
    progress.SetPos(position);
    QCOMPARE(progress.Pos(), shown);
    QCOMPARE(progress.Text(), text);
}

void WidgetsTest::ProgressFillsItsShare()
{
    PercentBar progress;
    progress.resize(200, 20);
    progress.SetPos(37);
    const QImage bar = progress.grab().toImage();
    const QColor highlight = progress.palette().color(QPalette::Highlight);
    QCOMPARE(bar.pixelColor(0, 1), highlight);
    QCOMPARE(bar.pixelColor(73, 1), highlight);
    QCOMPARE(bar.pixelColor(74, 1), QColor(100, 150, 200));
    QCOMPARE(bar.pixelColor(199, 1), QColor(100, 150, 200));
}

QTEST_MAIN(WidgetsTest)
#include "widgets_test.moc"
