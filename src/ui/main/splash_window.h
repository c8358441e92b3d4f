// The start-up window that shows the splash picture while the disks are
// enumerated.
#pragma once

#include <QSplashScreen>

namespace velmora::ui {

class SplashWindow : public QSplashScreen {
    Q_OBJECT

public:
    SplashWindow();

    // Centres the window on the primary screen, shows it and paints it at
    // once: the enumeration that follows holds up the event loop.
    void ShowCentred();
};

}  // namespace velmora::ui
