// The About box: the program's name, version and the date of its last update.
#pragma once

#include <QDialog>

namespace velmora::ui {

class CXPButton;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    CXPButton* OkButton() const { return ok_; }

private:
    CXPButton* ok_;
};

}  // namespace velmora::ui
