// The About box: the program's name, version and the date of its last update.
#pragma once

#include <QDialog>

namespace velmora::ui {



class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    QPushButton* OkButton() const { return ok_; }

private:
    QPushButton* ok_;
};

}  // namespace velmora::ui
