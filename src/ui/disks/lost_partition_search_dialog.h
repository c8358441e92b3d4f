// Asks how the lost-partition search should look: quickly, where partitions
// usually start, or precisely, at every sector.
#pragma once

#include <QDialog>
#include <QRadioButton>

namespace velmora::ui {



class LostPartitionSearchDialog : public QDialog {
    Q_OBJECT
public:
    explicit LostPartitionSearchDialog(QWidget* parent = nullptr);

    // The mode chosen, read when the dialog was accepted: the precise search
    // (slow) rather than the quick one.
    bool Precise() const { return precise_->isChecked(); }

    QRadioButton* QuickButton() const { return quick_; }
    QRadioButton* PreciseButton() const { return precise_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    QRadioButton* quick_;
    QRadioButton* precise_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

}  // namespace velmora::ui
