// The About box: the program's name, version and the date of its last update.
#pragma once

#include <QDialog>

namespace velmora::ui {

class SkinnedButton;

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    SkinnedButton* OkButton() const { return ok_; }

private:
    SkinnedButton* ok_;
};

}  // namespace velmora::ui
