// A picture button of the skin, drawn with alpha over whatever lies behind
// it, that fades between its three frames. Tab reaches it (a click leaves the
// focus where it was); Space and Enter click it.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QVariantAnimation>
#include <array>

namespace velmora::ui {

class FunctionButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit FunctionButton(QWidget* parent = nullptr);

    // frames: three frames side by side (normal | hover | pressed), in the
    // image's device pixel ratio. The button takes one frame's logical size;
    // a click counts only where the normal frame is not transparent.
    void SetBitmap(const QImage& frames);
    void SetCursor(const QCursor& cursor);  // shown while the pointer is over it

    // The frame being faded to (0 normal, 1 hover, 2 pressed), and whether
    // the fade to it is still under way.
    int TargetFrame() const;
    bool Fading() const;

    QSize sizeHint() const override;

signals:
    // The second press of a double-click; it gives no second clicked().
    void doubleClicked();

protected:
    bool hitButton(const QPoint& position) const override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int WantedFrame() const;
    void FadeToWantedFrame();
    // What shows now: the frame faded from, blended with the target by the fade's progress.
    QImage Shown() const;

    std::array<QImage, 3> frames_;
    QImage from_;  // what showed when the fade began
    QVariantAnimation fade_;
    int target_ = 0;
    bool hovered_ = false;
    bool leftDown_ = false;
};

}  // namespace velmora::ui
