/*
 * Draws the skin's pictures and hands them out as images, pixmaps and icons. The drawing functions
 * work in logical pixels on a DeviceImage, which applies the ratio, and RenderSvg supplies emblems
 * and icons from the resources, registering these on first use. Button pictures go through
 * ThreeFrames, which runs one drawing function for each state. PiecePixmap keeps its results in
 * Qt's pixmap cache, while buttons, splash and icons are drawn anew on each call. Fonts and
 * pixmaps need the application object, so it must exist before pictures are asked for.
 */
#include "ui/skin/skin.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <algorithm>
#include <array>

// Resources compiled into a static library are only registered when named,
// and the macro must not stand inside a namespace.
static void RegisterSkinResources() {
    Q_INIT_RESOURCE(skin);
}

namespace velmora::ui::skin {
namespace {

const QString kProductName = QStringLiteral("Velmora");

constexpr int kTopBandHeight = 96;
constexpr QSize kFunctionTile{84, 76};
constexpr QSize kWindowButton{20, 20};
constexpr int kBorder = 8;        // thickness of the bottom band and the right side
constexpr int kLeftWidth = 200;   // the description panel's width
constexpr int kBandLength = 8;    // natural length of the bands stretched across
constexpr int kSideLength = 600;  // natural length of the sides stretched down

const QColor kNavy{4, 24, 62};
const QColor kBorderBlue{2, 55, 108};
const QColor kWhite{255, 255, 255};

// The values double as frame positions: ThreeFrames multiplies them by the frame width, so their
// order is the left-to-right order in the picture.
enum Frame { kNormal, kHover, kPressed };

QColor Translucent(const QColor& colour, int alpha) {
    QColor result = colour;
    result.setAlpha(alpha);
    return result;
}

// An image of size logical pixels, in ratio device pixels to each.
QImage DeviceImage(QSize size, qreal ratio, QImage::Format format) {
    // A new QImage holds undefined pixels. Formats with alpha are cleared below, but an RGB32
    // image is not, so whoever asks for one must paint all of it.
    QImage image((QSizeF(size) * ratio).toSize(), format);
    // Set before a painter opens on the image, so that drawing code can use logical coordinates at
    // every ratio.
    image.setDevicePixelRatio(ratio);
    if (image.hasAlphaChannel()) image.fill(Qt::transparent);
    return image;
}

QImage TopBandImage(int width, qreal ratio) {
    QImage band = DeviceImage(QSize(width, kTopBandHeight), ratio, QImage::Format_RGB32);
    // Counts device rows, not logical ones: at ratio 1.5 the 96 px band has 144 rows, each with
    // its own shade, instead of 96 shades scaled up.
    const int rows = band.height();
    for (int y = 0; y < rows; ++y) {
        const double t = rows > 1 ? y / double(rows - 1) : 0;
        // RGB32 stores one QRgb per pixel, so a whole row can be filled directly, without a
        // painter.
        std::fill_n(reinterpret_cast<QRgb*>(band.scanLine(y)), band.width(), Mix(kNavy, kPanelBlue, t).rgb());
    }
    return band;
}

QImage RenderSvg(const QString& name, QSize size, qreal ratio = 1) {
    // A function-local static runs its initialiser once, so the resources are registered before
    // the first file is opened and not again. The comma expression merely gives the call a value
    // to store.
    static const bool registered = (RegisterSkinResources(), true);
    Q_UNUSED(registered);
    QSvgRenderer renderer(QStringLiteral(":/skin/%1.svg").arg(name));
    QImage image = DeviceImage(size, ratio, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // The target is the logical size, since the painter already scales by the ratio; passing
    // device pixels here would scale twice.
    renderer.render(&painter, QRectF(QPointF(), QSizeF(size)));
    return image;
}

QFont FontOfPixelSize(int pixels, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The product name in bold, as large as it fits in width up to the given size.
QFont NameFont(int largest, int width) {
    QFont font = FontOfPixelSize(largest, QFont::Bold);
    // Shrinks by one pixel at a time and stops at 8, even if the name is still too wide there.
    while (font.pixelSize() > 8 && QFontMetrics(font).horizontalAdvance(kProductName) > width) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    return font;
}

// Three frames side by side, drawn on transparency: the band behind shows
// through wherever the button is not.
template <typename DrawFrame>
QImage ThreeFrames(QSize frame, qreal ratio, DrawFrame draw) {
    // For the 84 x 76 function tile this makes 252 x 76 logical pixels.
    QImage frames = DeviceImage(QSize(frame.width() * 3, frame.height()), ratio, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&frames);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int index : {kNormal, kHover, kPressed}) {
        // Each frame starts from the same painter state. Without the restore the shifts would add
        // up, and the third 84 px frame would start at 252 instead of 168; pens, brushes and the
        // pressed glyph's shift would leak as well.
        painter.save();
        painter.translate(index * frame.width(), 0);
        // Set after the shift, so the clip is in the frame's own coordinates and keeps its drawing
        // out of its neighbours.
        painter.setClipRect(QRect(QPoint(), frame));
        draw(painter, static_cast<Frame>(index));
        painter.restore();
    }
    return frames;
}

// The label under a function icon: the largest size from 12 px down that fits
// the box, wrapped at words where it must; the smallest size wraps anywhere.
void DrawFunctionLabel(QPainter& painter, const QRect& box, const QString& label) {
    constexpr int kLargest = 12;
    constexpr int kSmallest = 9;
    int flags = Qt::AlignCenter | Qt::TextWordWrap;
    QFont font;
    // Tries 12, 11, 10 and 9 px. A fit leaves the loop with word wrapping still on; when 9 px
    // fails too, the font stays at 9 and the flags change to wrapping anywhere. The width is
    // tested as well as the height because a single long word cannot be broken at a space.
    for (int pixels = kLargest; pixels >= kSmallest; --pixels) {
        font = FontOfPixelSize(pixels, QFont::Normal);
        const QRect needed = QFontMetrics(font).boundingRect(box, flags, label);
        if (needed.width() <= box.width() && needed.height() <= box.height()) {
            break;
        }
        if (pixels == kSmallest) {
            flags = Qt::AlignCenter | Qt::TextWrapAnywhere;
        }
    }
    painter.setFont(font);
    // A translucent dark copy one pixel lower goes down first, as a shadow that lifts the white
    // text off the tile.
    painter.setPen(QColor(0, 20, 60, 140));
    painter.drawText(box.translated(0, 1), flags, label);
    painter.setPen(kWhite);
    painter.drawText(box, flags, label);
}

void DrawFunctionFrame(QPainter& painter, Frame frame, const QImage& icon, const QString& label) {
    QPainterPath tile;
    // The half-pixel inset centres the 1 px outline on pixel centres, which keeps its straight
    // edges sharp and inside the tile.
    tile.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(kFunctionTile)).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    switch (frame) {
        case kNormal:
            painter.fillPath(tile, Translucent(kWhite, 14));
            painter.strokePath(tile, QPen(Translucent(kWhite, 46), 1));
            break;
        case kHover: {
            QLinearGradient face(0, 0, 0, kFunctionTile.height());
            face.setColorAt(0, Translucent(kWhite, 86));
            face.setColorAt(1, Translucent(kWhite, 34));
            painter.fillPath(tile, face);
            painter.strokePath(tile, QPen(Translucent(kWhite, 160), 1));
            break;
        }
        case kPressed: {
            painter.fillPath(tile, QColor(0, 12, 40, 96));
            // A shadow fading out over the top 10 px makes the tile look sunk in.
            QLinearGradient shadow(0, 0, 0, 10);
            shadow.setColorAt(0, QColor(0, 0, 0, 90));
            shadow.setColorAt(1, QColor(0, 0, 0, 0));
            painter.fillPath(tile, shadow);
            painter.strokePath(tile, QPen(Translucent(kWhite, 80), 1));
            break;
        }
    }
    // The pressed icon and label move together by one pixel while the tile stays put.
    const QPoint shift = frame == kPressed ? QPoint(1, 1) : QPoint();
    // QImage::width() counts device pixels, so at ratio 2 the 32 px icon would report 64 and be
    // placed off centre. The logical size gives (84 - 32) / 2 = 26.
    const QSizeF iconSize = icon.deviceIndependentSize();
    painter.drawImage(QPointF((kFunctionTile.width() - iconSize.width()) / 2, 6) + shift, icon);
    // The icon spans 6 to 38 down the tile; the label box takes 41 to 74 of its 76 px.
    DrawFunctionLabel(painter, QRect(3, 41, kFunctionTile.width() - 6, 33).translated(shift), label);
}

void DrawWindowButtonFrame(QPainter& painter, Frame frame, WindowButton button) {
    const bool close = button == WindowButton::kClose;
    QColor face = Translucent(kWhite, 26);
    QColor ring = Translucent(kWhite, 80);
    if (frame == kHover) {
        face = close ? QColor(226, 58, 52) : Translucent(kWhite, 72);
        ring = close ? QColor(255, 150, 140) : Translucent(kWhite, 160);
    } else if (frame == kPressed) {
        face = close ? QColor(160, 28, 24) : QColor(0, 12, 40, 120);
        ring = Translucent(kWhite, 110);
    }
    painter.setPen(QPen(ring, 1));
    painter.setBrush(face);
    painter.drawEllipse(QRectF(0.5, 0.5, kWindowButton.width() - 1, kWindowButton.height() - 1));
    if (frame == kPressed) {
        // Moves the glyph but not the circle, which is already drawn. ThreeFrames restores the
        // painter afterwards.
        painter.translate(1, 1);
    }
    // The glyph's box is 8 x 8 around the centre; straight edges on whole pixels.
    switch (button) {
        case WindowButton::kMinimise: painter.fillRect(QRectF(6, 9, 8, 2), kWhite); break;
        case WindowButton::kMaximise:
            painter.setPen(QPen(kWhite, 1));
            painter.setBrush(Qt::NoBrush);
            // A 1 px pen centred on 6.5 and 13.5 covers whole pixels from 6 to 14, the same span
            // as the thicker top bar filled next.
            painter.drawRect(QRectF(6.5, 6.5, 7, 7));
            painter.fillRect(QRectF(6, 6, 8, 2), kWhite);
            break;
        case WindowButton::kClose:
            painter.setPen(QPen(kWhite, 1.8, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(6.5, 6.5), QPointF(13.5, 13.5));
            painter.drawLine(QPointF(13.5, 6.5), QPointF(6.5, 13.5));
            break;
    }
}

QImage TopLeftImage(qreal ratio) {
    // Starting from the band's own gradient, at the same height and ratio, makes the corner match
    // the stretched band row for row, with no seam.
    QImage corner = TopBandImage(kLeftWidth, ratio);
    QPainter painter(&corner);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(12, 18, RenderSvg(QStringLiteral("emblem"), QSize(60, 60), ratio));
    // The box starts 4 px after the emblem, which ends at 72, and shares its top and height, so
    // centring the text vertically lines the two up.
    const QRect name(76, 18, kLeftWidth - 80, 60);
    painter.setFont(NameFont(24, name.width()));
    painter.setPen(kWhite);
    painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter, kProductName);
    return corner;
}

QImage TopLeftNarrowImage(qreal ratio) {
    QImage corner = TopBandImage(kNarrowTopLeftWidth, ratio);
    QPainter painter(&corner);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred both ways: 6 + 44 + 6 is the 56 px width and 26 + 44 + 26 the 96 px height.
    painter.drawImage(6, 26, RenderSvg(QStringLiteral("emblem"), QSize(44, 44), ratio));
    return corner;
}

// Waves running off to the right, faint on the band.
QImage AfterButtonsImage(qreal ratio) {
    QImage ornament = DeviceImage(QSize(72, kFunctionTile.height()), ratio, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&ornament);
    painter.setRenderHint(QPainter::Antialiasing);
    // The centre lies left of the picture, so the arcs enter from its edge.
    const QPointF centre(-6, kFunctionTile.height() / 2.0);
    int alpha = 70;
    // Gives radii 18, 34, 50 and 66 with alpha 70, 52, 34 and 16, fading outwards.
    for (int radius = 18; radius <= 66; radius += 16, alpha -= 18) {
        painter.setPen(QPen(Translucent(kWhite, alpha), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arc angles in sixteenths of a degree: this runs from -40 to +40 degrees,
        // around three o'clock.
        painter.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), -40 * 16, 80 * 16);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(Translucent(kWhite, 90));
    painter.drawEllipse(centre + QPointF(8, 0), 3, 3);
    return ornament;
}

// Flat panel blue where the description texts sit, shaded towards the
// content area at the right edge; the same in every row.
QImage LeftSideImage(qreal ratio) {
    QImage side = DeviceImage(QSize(kLeftWidth, kSideLength), ratio, QImage::Format_RGB32);
    side.fill(kPanelBlue);
    const std::array edge{Mix(kPanelBlue, kBorderBlue, 0.35), Mix(kPanelBlue, kBorderBlue, 0.7), kBorderBlue,
                          QColor(96, 150, 214)};
    QPainter painter(&side);
    for (size_t i = 0; i < edge.size(); ++i) {
        // Four one-pixel columns, at x 196 to 199, the last being a light line along the edge.
        painter.fillRect(kLeftWidth - static_cast<int>(edge.size() - i), 0, 1, kSideLength, edge[i]);
    }
    return side;
}

// Rings of a lifebuoy rising from the bottom left corner, barely there.
QImage BottomLeftImage(qreal ratio) {
    // Placed at x = 2, this width ends at 196, just where the shaded columns of the left side
    // begin.
    QImage mark = DeviceImage(QSize(kLeftWidth - 6, 120), ratio, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    // The centre is 30 px below the picture's bottom edge, so just the upper parts of the rings
    // show.
    const QPointF centre(46, 150);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Translucent(kWhite, 20), 22));
    painter.drawEllipse(centre, 84, 84);
    painter.setPen(QPen(Translucent(kWhite, 30), 1.5));
    painter.drawEllipse(centre, 124, 124);
    painter.drawEllipse(centre, 56, 56);
    return mark;
}

// A thin border: a dark line against the content area, then the border blue
// darkening outwards. along: the direction the piece is stretched in.
QImage BorderImage(Qt::Orientation along, qreal ratio) {
    const bool across = along == Qt::Horizontal;
    QImage border =
        DeviceImage(across ? QSize(kBandLength, kBorder) : QSize(kBorder, kSideLength), ratio, QImage::Format_RGB32);
    QPainter painter(&border);
    for (int i = 0; i < kBorder; ++i) {
        const QColor colour = i == 0 ? Mix(kBorderBlue, kNavy, 0.6) : Mix(kBorderBlue, kNavy, (i - 1) / 14.0);
        painter.fillRect(across ? QRect(0, i, kBandLength, 1) : QRect(i, 0, 1, kSideLength), colour);
    }
    return border;
}

QImage SplashImage(qreal ratio) {
    constexpr QSize kSplash{480, 300};
    QImage splash = DeviceImage(kSplash, ratio, QImage::Format_RGB32);
    QPainter painter(&splash);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area(QPoint(), kSplash);
    QLinearGradient sky(0, 0, area.width(), area.height());
    sky.setColorAt(0, kNavy);
    sky.setColorAt(0.6, kPanelBlue);
    sky.setColorAt(1, QColor(38, 138, 214));
    painter.fillRect(area, sky);

    const QPointF emblemCentre(108, 150);
    painter.setBrush(Qt::NoBrush);
    // Radii 96, 144, 192 and 240 with alpha 34, 26, 18 and 10.
    for (int radius = 96, alpha = 34; radius <= 240; radius += 48, alpha -= 8) {
        painter.setPen(QPen(Translucent(kWhite, alpha), 1.5));
        painter.drawEllipse(emblemCentre, radius, radius);
    }
    // Half of 136 is 68, which puts the emblem's middle on the centre of the rings.
    painter.drawImage(emblemCentre - QPointF(68, 68), RenderSvg(QStringLiteral("emblem"), QSize(136, 136), ratio));

    const QRect name(196, 100, 266, 100);
    painter.setFont(NameFont(50, name.width()));
    painter.setPen(kWhite);
    painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter, kProductName);
    painter.fillRect(QRectF(199, 178, 56, 4), QColor(229, 57, 53));

    painter.setPen(QPen(Translucent(kWhite, 70), 1));
    painter.drawRect(QRectF(0.5, 0.5, area.width() - 1, area.height() - 1));
    return splash;
}

QImage ApplicationIconImage(int side) {
    QImage icon(side, side, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient tile(0, 0, 0, side);
    tile.setColorAt(0, Mix(kNavy, kPanelBlue, 0.3));
    tile.setColorAt(1, kPanelBlue);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(0, 0, side, side), side * 0.2, side * 0.2);
    // Integer division: side 16 leaves a 1 px inset and a 14 px emblem, side 24 also 1 px, side
    // 256 leaves 16 px.
    const int inset = side / 16;
    painter.drawImage(inset, inset, RenderSvg(QStringLiteral("emblem"), QSize(side - 2 * inset, side - 2 * inset)));
    return icon;
}

// Designed on a 16 px grid with whole-pixel shapes: crisp at 16 and 32 px.
QIcon ListIcon(const QString& name) {
    QIcon icon;
    for (int side : {16, 32}) {
        icon.addPixmap(QPixmap::fromImage(RenderSvg(name, QSize(side, side))));
    }
    return icon;
}

}  // namespace

QColor Mix(const QColor& from, const QColor& to, double t) {
    // Each channel is blended by itself: green from 24 to 90 at t = 0.5 gives 24 + int(33.5) = 57.
    // Alpha is not blended, so the result is opaque.
    auto channel = [t](int a, int b) { return a + static_cast<int>((b - a) * t + 0.5); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

QPixmap PiecePixmap(Piece piece, qreal ratio) {
    // Each piece is the same at every window size: made once for each
    // ratio, and kept in the application's pixmap cache, which goes with it.
    const QString key = QStringLiteral("velmora-skin-piece-%1@%2").arg(static_cast<int>(piece)).arg(ratio);
    QPixmap made;
    // Qt may evict entries when the cache is full, so a miss can happen at any time and simply
    // draws the piece again.
    if (QPixmapCache::find(key, &made)) return made;
    QImage image;
    switch (piece) {
        case Piece::kTopBand: image = TopBandImage(kBandLength, ratio); break;
        case Piece::kTopLeft: image = TopLeftImage(ratio); break;
        case Piece::kTopLeftNarrow: image = TopLeftNarrowImage(ratio); break;
        case Piece::kAfterButtons: image = AfterButtonsImage(ratio); break;
        case Piece::kLeftSide: image = LeftSideImage(ratio); break;
        case Piece::kBottomLeft: image = BottomLeftImage(ratio); break;
        case Piece::kBottomBand: image = BorderImage(Qt::Horizontal, ratio); break;
        case Piece::kRightSide: image = BorderImage(Qt::Vertical, ratio); break;
    }
    made = QPixmap::fromImage(image);
    QPixmapCache::insert(key, made);
    return made;
}

QImage FunctionButtonFrames(int function, const QString& label, qreal ratio) {
    static const std::array<QString, 6> kIcons{
        QStringLiteral("recover_deleted"), QStringLiteral("format_recovery"), QStringLiteral("lost_partitions"),
        QStringLiteral("deep_scan"),       QStringLiteral("imaging"),         QStringLiteral("open_scan"),
    };
    // Checked before indexing. The position in kIcons is the function number, so reordering the
    // names would change which icon each button shows.
    if (function < 0 || function >= static_cast<int>(kIcons.size())) {
        return {};
    }
    // Rendered once for all three frames. Capturing it by reference below is sound because
    // ThreeFrames finishes drawing before it returns.
    const QImage icon = RenderSvg(kIcons[function], QSize(32, 32), ratio);
    return ThreeFrames(kFunctionTile, ratio,
                       [&](QPainter& painter, Frame frame) { DrawFunctionFrame(painter, frame, icon, label); });
}

QImage WindowButtonFrames(WindowButton button, qreal ratio) {
    return ThreeFrames(kWindowButton, ratio,
                       [button](QPainter& painter, Frame frame) { DrawWindowButtonFrame(painter, frame, button); });
}

QPixmap SplashPixmap(qreal ratio) {
    return QPixmap::fromImage(SplashImage(ratio));
}

QIcon ApplicationIcon() {
    QIcon icon;
    // Every size is rendered from the SVG instead of being scaled from one bitmap, so small icons
    // keep clean edges.
    for (int side : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(QPixmap::fromImage(ApplicationIconImage(side)));
    }
    return icon;
}

QIcon DiskIcon() {
    return ListIcon(QStringLiteral("disk"));
}

QIcon PartitionIcon() {
    return ListIcon(QStringLiteral("partition"));
}

void UseDialogColours(QWidget& dialog, const QColor& background) {
    dialog.setAutoFillBackground(true);
    // Changes a copy of the current palette, so roles other than these two keep their colours.
    QPalette colours = dialog.palette();
    colours.setColor(QPalette::Window, background);
    colours.setColor(QPalette::WindowText, Qt::white);
    dialog.setPalette(colours);
}

}  // namespace velmora::ui::skin
