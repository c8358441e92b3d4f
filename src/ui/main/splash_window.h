// The borderless start-up window that shows the splash picture while the
// disks are enumerated.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace velmora::ui {

class SplashWindow : public QWidget {
    Q_OBJECT

public:
    explicit SplashWindow(QWidget* parent = nullptr);

    // Centres the window on the primary screen, shows it and paints it at
    // once: the enumeration that follows holds up the event loop.
    void ShowCentred();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
};

}  // namespace velmora::ui
