// A rounded push button in the "XP" style, painted by itself.
#pragma once

#include <QPushButton>

namespace velmora::ui {

class SkinnedButton : public QPushButton {
    Q_OBJECT

public:
    explicit SkinnedButton(const QString& text = {}, QWidget* parent = nullptr);

    // At least 80 x 26, and wide enough for the caption.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
};

}  // namespace velmora::ui
