// Asks how the lost-partition search should look: quickly, where partitions
// usually start, or precisely, at every sector.
#pragma once

#include <QDialog>
#include <QRadioButton>

namespace velmora::ui {

class CXPButton;

class CSearchDiskPart : public QDialog {
    Q_OBJECT
public:
    explicit CSearchDiskPart(QWidget* parent = nullptr);

    // The mode chosen, read when the dialog was accepted: the precise search
    // (slow) rather than the quick one.
    bool Precise() const { return precise_->isChecked(); }

    QRadioButton* QuickButton() const { return quick_; }
    QRadioButton* PreciseButton() const { return precise_; }
    CXPButton* OkButton() const { return ok_; }
    CXPButton* CancelButton() const { return cancel_; }

private:
    QRadioButton* quick_;
    QRadioButton* precise_;
    CXPButton* ok_;
    CXPButton* cancel_;
};

}  // namespace velmora::ui
