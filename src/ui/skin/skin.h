// The colours of the skin and every picture it is drawn with: bands and
// gradients made by code, icons and emblems rendered from the SVG files of the
// resources, each in the size the main window's layout needs. ratio: device
// pixels to a logical one, so that a picture is crisp at every scale factor;
// every picture carries it as its devicePixelRatio.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace velmora::ui::skin {

inline const QColor kContentBlue{212, 230, 255};  // the main window's content area
inline const QColor kPanelBlue{3, 90, 163};       // description panel, About box
inline const QColor kDialogBlue{3, 91, 163};      // progress window, lost-partition dialog
inline const QColor kDiskListBackground{213, 229, 255};
inline const QColor kStatusGreen{50, 200, 50};  // normal status texts
inline const QColor kWarningRed{255, 0, 0};     // warnings; rebuilt partitions
inline const QColor kFoundGreen{0, 128, 0};     // partitions found by boot sector

// The colour a fraction t (0..1) of the way from one colour to the other.
QColor Mix(const QColor& from, const QColor& to, double t);

// The background pieces of the main window, by role.
enum class Piece {
    kTopBand,       // stretched across the full width at the top; its height is the top band's
    kTopLeft,       // the top-left corner: the product name and the emblem
    kTopLeftNarrow,  // in its place where the window is too narrow: the emblem alone
    kAfterButtons,  // 50 px right of the last function button, at its top: a small ornament
    kLeftSide,      // down the left side below the top band: the description panel's backdrop
    kBottomLeft,    // at the bottom left (x = 2), above the bottom band: a faint watermark
    kBottomBand,    // stretched across the full width at the bottom
    kRightSide,     // down the right side
};

inline constexpr int kNarrowTopLeftWidth = 56;

// Natural size. The caller stretches the bands across and the two sides down,
// from the top band to the bottom band: each is the same all along the way it
// is stretched. The left side is 200 px wide, the bottom band and the right
// side 8 px thick. kAfterButtons and kBottomLeft are translucent, drawn over
// the others. Made once for each ratio, not for each window size.
QPixmap PiecePixmap(Piece piece, qreal ratio = 1);

// Three frames side by side (normal | hover | pressed), each 84 x 76,
// transparent wherever the button is not, to be laid over the top band.
// function: 0..5, an icon over the translated label, wrapped to two lines and
// made smaller when it does not fit. A null image for any other function.
QImage FunctionButtonFrames(int function, const QString& label, qreal ratio = 1);

enum class WindowButton { kMinimise, kMaximise, kClose };
// Three frames of 20 x 20, as the function buttons'.
QImage WindowButtonFrames(WindowButton button, qreal ratio = 1);

QPixmap SplashPixmap(qreal ratio = 1);  // 480 x 300, the name "Velmora" beside the emblem
QIcon ApplicationIcon();  // the window icon, from 16 to 256 px
QIcon DiskIcon();         // list icon of a disk (also partitions after a rebuild)
QIcon PartitionIcon();    // list icon of a partition

// A dialog of the skin: background the given blue, texts white.
void UseDialogColours(QWidget& dialog, const QColor& background);

}  // namespace velmora::ui::skin
