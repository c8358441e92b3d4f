// A picture button with a shaped window that fades between its three frames.
// Tab reaches it (a click leaves the focus where it was); Space and Enter
// click it.
#pragma once

#include <QAbstractButton>
#include <QBasicTimer>
#include <QImage>
#include <array>

namespace velmora::ui {

class FunctionButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit FunctionButton(QWidget* parent = nullptr);

    // frames: three frames side by side (normal | hover | pressed). The button
    // takes one frame's size, and its shape is every pixel of the normal frame
    // that is not skin::kShapeKey.
    void SetBitmap(const QImage& frames);
    void SetCursor(const QCursor& cursor);  // shown while the pointer is over it

    // The frame being faded in (0 normal, 1 hover, 2 pressed) and the alpha of
    // the fade's next step; past 254 once the fade is over.
    int TargetFrame() const;
    int FadeAlpha() const;

    QSize sizeHint() const override;

signals:
    // The second press of a double-click; it gives no second clicked().
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int WantedFrame() const;
    void FadeToWantedFrame();

    std::array<QImage, 3> frames_;
    QImage shown_;  // what the fade has blended so far
    QBasicTimer fadeTimer_;
    int target_ = 0;
    int alpha_ = 255;
    bool hovered_ = false;
    bool leftDown_ = false;
};

}  // namespace velmora::ui
