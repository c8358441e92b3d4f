// The skinned widgets driven as a user would, offscreen.
#include <QSignalSpy>
#include <QTest>

#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QApplication>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

#include <cstdint>
#include <limits>

#include "ui/main/function_button.h"
#include "ui/runner/progress_dialog.h"
#include "ui/runner/progress_relay.h"
#include "ui/skin/skin.h"
#include "ui/skin/skin_style.h"

using velmora::ui::FunctionButton;
using velmora::ui::ProgressDialog;
using velmora::ui::ProgressRelay;
namespace skin = velmora::ui::skin;

namespace {

// The three colours differ from each other, so one pixel of a grabbed button tells which frame is
// showing: 0 normal, 1 hover, 2 pressed.
const QColor kNormal{10, 40, 90};
const QColor kHover{60, 120, 200};
const QColor kPressed{0, 20, 50};

// Three 12 x 10 frames of solid colours whose left column and top-right
// corner are transparent.
QImage SolidFrames()
{
    // A new QImage holds undefined pixels. The three 12-wide fills cover all 36 columns, so none
    // is left over.
    QImage frames(36, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&frames);
    painter.fillRect(0, 0, 12, 10, kNormal);
    painter.fillRect(12, 0, 12, 10, kHover);
    painter.fillRect(24, 0, 12, 10, kPressed);
    // Painting a transparent colour in the default mode would change nothing. Source mode replaces
    // the pixels, alpha included, which is what cuts the holes.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (int frame = 0; frame < 3; ++frame) {
        painter.fillRect(frame * 12, 0, 1, 10, Qt::transparent);
        // The hole covers x 9 to 11 and y 0 to 2 of each frame, so the point (10, 1) lies in it
        // and (5, 5) is opaque.
        painter.fillRect(frame * 12 + 9, 0, 3, 3, Qt::transparent);
    }
    return frames;
}

// Sends the event straight to the button without moving the real pointer. sendEvent returns only
// after the button has handled it, so callers can check the new state at once, and the event may
// live on the stack.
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
    // The window is declared before its child, so the button is destroyed first and takes itself
    // off the window. In the other order the window would try to delete a member it doesn't own on
    // the heap.
    QWidget window;
    FunctionButton button{&window};

    ShownButton()
    {
        button.SetBitmap(SolidFrames());
        button.move(20, 20);
        window.setGeometry(300, 300, 60, 60);
        // The pointer is parked outside the window's place at (300, 300) before it is shown, so
        // that no real enter event adds itself to those the tests send.
        QCursor::setPos(0, 0);
        window.show();
    }
};

// Renders the button as it is at this moment, in the middle of a fade too. The point counts the
// picture's own pixels, which match the button's coordinates at a pixel ratio of 1.
QColor ShownAt(FunctionButton& button, QPoint point) { return button.grab().toImage().pixelColor(point); }

// The contrast of two colours as the accessibility guidelines reckon it: 1 to 21.
double Contrast(const QColor& a, const QColor& b)
{
    // Relative luminance, from 0 for black to 1 for white. Each channel, 0 to 1, is first freed of
    // its sRGB gamma, then weighted by how bright the eye finds it; the weights add up to 1.
    auto luminance = [](const QColor& colour) {
        auto linear = [](double channel) {
            return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // Taking the larger over the smaller makes the order of the arguments irrelevant, and the 0.05
    // keeps black from dividing by zero. White on black gives 1.05 / 0.05 = 21, and two equal
    // colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour of the pixels in area furthest from the background's, where a text is drawn.
QColor Ink(const QImage& picture, const QRect& area, const QColor& background)
{
    // Starts from the background itself, whose contrast is 1, so an area without any text returns
    // the background and fails the callers' minimum. Smoothed glyph edges are blends with less
    // contrast than the stroke, so the stroke's core wins. The area has to lie within the picture.
    QColor ink = background;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor colour = picture.pixelColor(x, y);
            if (Contrast(colour, background) > Contrast(ink, background)) ink = colour;
        }
    }
    return ink;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase before them all. A
// slot ending in _data is no test of its own: it fills the table for the slot of the same name,
// which then runs once per row. The dark desktop test replaces the application's palette and
// doesn't restore it, so it stands last.
class WidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void ClickCountsOnlyOnThePicture();
    void PicturesAreMadeAtThePixelRatio_data();
    void PicturesAreMadeAtThePixelRatio();
    void PiecesAreMadeOncePerRatio();
    void FrameFollowsPointerAndButtons_data();
    void FrameFollowsPointerAndButtons();
    void FadeEndsOnTheTargetFrame();
    void DoubleClickClicksOnce();
    void ProgressShowsShareAndTimes_data();
    void ProgressShowsShareAndTimes();
    void ProgressTextReadableOverBothParts();
    void ButtonsReadableUnderADarkDesktop();
};

void WidgetsTest::initTestCase() { skin::InstallSkin(); }

void WidgetsTest::ClickCountsOnlyOnThePicture()
{
    ShownButton shown;
    QSignalSpy clicked(&shown.button, &FunctionButton::clicked);
    QTest::mouseClick(&shown.button, Qt::LeftButton, {}, QPoint(0, 5));   // the transparent column
    QTest::mouseClick(&shown.button, Qt::LeftButton, {}, QPoint(10, 1));  // the transparent corner
    // Checked before the opaque click, so the single click counted afterwards can only come from
    // that one.
    QCOMPARE(clicked.count(), 0);
    QTest::mouseClick(&shown.button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(clicked.count(), 1);
    // The button takes the size of one frame, 36 / 3 = 12 wide, not that of the whole strip.
    QCOMPARE(shown.button.size(), QSize(12, 10));
}

void WidgetsTest::PicturesAreMadeAtThePixelRatio_data()
{
    // The column types must be those QFETCH names in the test. Each row holds one picture rendered
    // at ratio 1 and again at ratio 2.
    QTest::addColumn<QImage>("single");
    QTest::addColumn<QImage>("twice");
    const QString label = QStringLiteral("文件删除恢复");
    QTest::newRow("function button") << skin::FunctionButtonFrames(0, label, 1) << skin::FunctionButtonFrames(0, label, 2);
    QTest::newRow("close button") << skin::WindowButtonFrames(skin::WindowButton::kClose, 1)
                                  << skin::WindowButtonFrames(skin::WindowButton::kClose, 2);
    QTest::newRow("top-left corner") << skin::PiecePixmap(skin::Piece::kTopLeft, 1).toImage()
                                     << skin::PiecePixmap(skin::Piece::kTopLeft, 2).toImage();
    QTest::newRow("splash") << skin::SplashPixmap(1).toImage() << skin::SplashPixmap(2).toImage();
}

// At a ratio of 2 a picture has twice the pixels each way, for the same
// logical size, and they are drawn anew: not the single-ratio picture's
// pixels doubled.
void WidgetsTest::PicturesAreMadeAtThePixelRatio()
{
    QFETCH(QImage, single);
    QFETCH(QImage, twice);
    QVERIFY(!single.isNull());
    // QImage::size counts device pixels, while deviceIndependentSize divides them by the ratio:
    // the first must double and the second stay the same.
    QCOMPARE(twice.size(), single.size() * 2);
    QCOMPARE(twice.devicePixelRatio(), 2.0);
    QCOMPARE(twice.deviceIndependentSize(), single.deviceIndependentSize());
    // The fast transformation copies each pixel into a 2 x 2 block, which is just what a merely
    // enlarged picture would be. Both have to share a format for their pixels to be comparable.
    const QImage doubled = single.scaled(twice.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                               .convertToFormat(twice.format());
    int differing = 0;
    for (int y = 0; y < twice.height(); ++y) {
        for (int x = 0; x < twice.width(); ++x) differing += twice.pixel(x, y) != doubled.pixel(x, y);
    }
    // More than one row's worth of pixels must differ, so a few stray differences don't pass for a
    // fresh rendering. A picture 24 pixels wide needs at least 25.
    QVERIFY2(differing > twice.width(), qPrintable(QString::number(differing)));
    // Index 6 has no picture and gives a null image.
    QVERIFY(skin::FunctionButtonFrames(6, QStringLiteral("x")).isNull());
}

// A window's paint takes the pieces as they were made for its ratio: a
// resize renders nothing anew.
void WidgetsTest::PiecesAreMadeOncePerRatio()
{
    for (qreal ratio : {1.0, 2.0}) {
        const QPixmap first = skin::PiecePixmap(skin::Piece::kTopLeft, ratio);
        // Copies of a pixmap share its cache key, while a newly rendered one gets a key of its
        // own. Equal keys therefore prove that the second call rendered nothing.
        QCOMPARE(skin::PiecePixmap(skin::Piece::kTopLeft, ratio).cacheKey(), first.cacheKey());
    }
    // Each ratio must keep its own pixmap; one shared by both would be the wrong size for one of
    // them.
    QVERIFY(skin::PiecePixmap(skin::Piece::kTopLeft, 1).cacheKey() != skin::PiecePixmap(skin::Piece::kTopLeft, 2).cacheKey());
}

void WidgetsTest::FrameFollowsPointerAndButtons_data()
{
    // The steps are words parted by single spaces and have to match the branches in the test,
    // which passes over others. Frame and colour are both given, as the frame is the button's aim
    // and the colour what it really paints.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("frame");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("hover") << "enter" << 1 << kHover;
    QTest::newRow("hover and leave") << "enter leave" << 0 << kNormal;
    QTest::newRow("left button down") << "enter press" << 2 << kPressed;
    // The pointer is still over the button after the release, so it goes back to hover, not to
    // normal.
    QTest::newRow("left button up again") << "enter press release" << 1 << kHover;
    QTest::newRow("right button") << "enter rightpress" << 1 << kHover;
    // The key alone gives the hover frame, with no pointer over the button, and its release goes
    // back to normal.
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
    // The target changes with the event itself, so it is compared before waiting. The colour is
    // settled only once the fade is over; QTRY_VERIFY keeps the event loop running until then.
    QCOMPARE(button.TargetFrame(), frame);
    QTRY_VERIFY(!button.Fading());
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
    QVERIFY(button.Fading());
    QCOMPARE(ShownAt(button, QPoint(5, 5)), kNormal);  // the fade starts from what showed

    QTRY_VERIFY(!button.Fading());
    QCOMPARE(ShownAt(button, QPoint(5, 5)), kHover);

    // A fade cut short goes on from the blend it showed, to the new target.
    Leave(button);
    // Long enough for the fade back to normal to get going, and it has to stay shorter than the
    // whole fade, or the button would show plain kNormal with no blend to go on from.
    QTest::qWait(25);
    Enter(button);
    QVERIFY(button.Fading());
    const QColor blend = ShownAt(button, QPoint(5, 5));
    // A fade restarted from a whole frame would show kNormal or kHover here; only one that
    // continues from the blend shows neither.
    QVERIFY2(blend != kNormal && blend != kHover, qPrintable(blend.name()));
    QTRY_VERIFY(!button.Fading());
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
    // This release ends the double-click and must not count as a second click, which would bring
    // clicked to 2.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(doubleClicked.count(), 1);
}

void WidgetsTest::ProgressShowsShareAndTimes_data()
{
    constexpr quint64 kMax = std::numeric_limits<uint64_t>::max();
    QTest::addColumn<quint64>("maximum");
    QTest::addColumn<quint64>("position");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("times");
    // A third took 60 s, so the other two thirds take 120 s, and 33.3% in one minute is the speed.
    QTest::newRow("a third") << quint64(300) << quint64(100) << qint64(60'000) << "33%"
                             << "已用时间: 0:01:00    剩余时间: 0:02:00    速度: 33.3%/分钟";
    // 379 of 1000 is 37.9%, cut to 37%, but the times use the exact share: 3790 s x 621 / 379 =
    // 6210 s, or 1:43:30.
    QTest::newRow("rounds down") << quint64(1000) << quint64(379) << qint64(3'790'000) << "37%"
                                 << "已用时间: 1:03:10    剩余时间: 1:43:30    速度: 0.6%/分钟";
    // Half is done, yet after 1.5 s no estimate is given.
    QTest::newRow("too early to tell") << quint64(100) << quint64(50) << qint64(1'500) << "50%"
                                       << "已用时间: 0:00:01    剩余时间: --    速度: --";
    QTest::newRow("nothing done") << quint64(100) << quint64(0) << qint64(10'000) << "0%"
                                  << "已用时间: 0:00:10    剩余时间: --    速度: --";
    // A position of 80 in a range of 50 counts as 50: all done in 5 s, which is 1200% a minute.
    QTest::newRow("above the range") << quint64(50) << quint64(80) << qint64(5'000) << "100%"
                                     << "已用时间: 0:00:05    剩余时间: 0:00:00    速度: 1200.0%/分钟";
    // kMax / 4 rounds down, so the share falls just short of 75% and shows as 74%. Multiplying
    // this position by 100 would overflow 64 bits.
    QTest::newRow("bytes of a huge disk") << kMax << kMax / 4 * 3 << qint64(30'000) << "74%"
                                          << "已用时间: 0:00:30    剩余时间: 0:00:10    速度: 150.0%/分钟";
}

void WidgetsTest::ProgressShowsShareAndTimes()
{
    QFETCH(quint64, maximum);
    QFETCH(quint64, position);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, percent);
    QFETCH(QString, times);
    // Declared before the dialog, which is given its address, so the relay outlives it.
    ProgressRelay relay;
    relay.SetRange(maximum, 1);
    relay.SetPosition(position);
    ProgressDialog progress;
    progress.Start(QStringLiteral("x"), &relay, [] {});
    // The elapsed time is passed in, so the expected texts don't depend on a real clock.
    progress.Refresh(elapsedMs);
    QCOMPARE(progress.Bar().text(), percent);
    QCOMPARE(progress.TimesText(), times);
}

// The percentage stays legible where the fill has passed under it: white on
// the navy fill, navy on the light track.
void WidgetsTest::ProgressTextReadableOverBothParts()
{
    for (int permille : {300, 500, 740, 1000}) {
        ProgressRelay relay;
        relay.SetRange(1000, 1);
        relay.SetPosition(permille);
        ProgressDialog progress;
        progress.Start(QStringLiteral("x"), &relay, [] {});
        progress.Refresh(0);
        // grab isn't a const method and Bar hands out a const reference, hence the cast.
        const QImage picture = const_cast<QProgressBar&>(progress.Bar()).grab().toImage();
        const QProgressBar& bar = progress.Bar();
        const int w = picture.width(), h = picture.height();
        const QPalette colours = bar.palette();
        const QColor fill = colours.color(QPalette::Highlight), track = colours.color(QPalette::Base);
        // Proves that the palette's colours are those really painted, one pixel in from the edges,
        // before contrast is measured against them. At 1000 no track is left to look at.
        QCOMPARE(picture.pixelColor(1, 1), fill);
        if (permille < 1000) QCOMPARE(picture.pixelColor(w - 2, 1), track);
        // Around the text in the middle, split where the fill ends.
        const int filled = w * permille / 1000;
        // In a bar 400 pixels wide this covers x 170 to 229. At 500 per mille the fill ends at
        // 200, which leaves 30 columns of text on each side; at 1000 the track's part is empty and
        // is skipped.
        const QRect text(w / 2 - 30, 3, 60, h - 6);
        const QRect overFill = text.intersected(QRect(0, 0, filled, h));
        const QRect overTrack = text.intersected(QRect(filled, 0, w - filled, h));
        if (!overFill.isEmpty()) {
            // 4.5 is the guidelines' minimum for text of normal size.
            QVERIFY2(Contrast(Ink(picture, overFill, fill), fill) >= 4.5, qPrintable(QString::number(permille)));
        }
        if (!overTrack.isEmpty()) {
            const QColor ink = Ink(picture, overTrack, track);
            QVERIFY2(Contrast(ink, track) >= 4.5, qPrintable(QStringLiteral("%1: %2").arg(permille).arg(ink.name())));
        }
    }
}

// A dark desktop palette in place when the skin is installed, as it is at
// start-up: the skinned buttons keep a light face with dark text, and the
// rows of a list a light base.
void WidgetsTest::ButtonsReadableUnderADarkDesktop()
{
    QPalette dark(QColor(53, 53, 53), QColor(45, 45, 45));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) dark.setColor(role, QColor(235, 235, 235));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    // The order matters: the desktop's palette is in place first, the skin then has to override
    // it, and the button is made last so that it takes the result.
    QApplication::setPalette(dark);
    skin::InstallSkin();
    QPushButton button(QStringLiteral("停止"));
    button.resize(button.sizeHint());
    // Holds only if the button is at least 80 by 26: a width of 70 would be expanded to 80 and no
    // longer equal the button's own.
    QCOMPARE(button.size(), QSize(80, 26).expandedTo(button.size()));
    const QImage picture = button.grab().toImage();
    const QColor face = picture.pixelColor(4, 5);
    QVERIFY2(face.lightness() > 200, qPrintable(face.name()));
    // The inset keeps the button's frame out of the area, as its dark line would otherwise be
    // taken for the text.
    const QColor ink = Ink(picture, QRect(10, 4, button.width() - 20, button.height() - 8), face);
    QVERIFY2(Contrast(ink, face) >= 7, qPrintable(ink.name()));
    const QPalette colours = QApplication::palette();
    // Every colour is the skin's own, so a desktop that changes its palette later reaches none.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            // NoRole lies within the range of role numbers but stands for no colour, so there is
            // nothing to be set.
            if (role == QPalette::NoRole) continue;
            QVERIFY2(colours.isBrushSet(group, QPalette::ColorRole(role)), qPrintable(QString::number(role)));
        }
    }
    QVERIFY(Contrast(colours.color(QPalette::Text), colours.color(QPalette::Base)) >= 7);
    QVERIFY(Contrast(colours.color(QPalette::WindowText), colours.color(QPalette::Window)) >= 7);
    QVERIFY(Contrast(colours.color(QPalette::ToolTipText), colours.color(QPalette::ToolTipBase)) >= 7);
}

// Supplies main with a QApplication, which widgets need. The moc include after it is required
// because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(WidgetsTest)
#include "widgets_test.moc"
