// A progress bar that prints its percentage over itself.
#pragma once

#include <QWidget>
#include <cstdint>

namespace velmora::ui {

class PercentBar : public QWidget {
    Q_OBJECT

public:
    explicit PercentBar(QWidget* parent = nullptr);

    void SetRange(uint64_t lower, uint64_t upper);  // default 0..100
    // Clamped to the range. Repaints only when the percentage shown or the
    // filled width changes, so that a scan may report every step.
    void SetPos(uint64_t position);
    uint64_t Pos() const;
    uint64_t Upper() const;
    // "37%": the position as a percentage of the range, 0 when the range is empty.
    QString Text() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int Percent() const;
    int FilledWidth() const;

    uint64_t lower_ = 0;
    uint64_t upper_ = 100;
    uint64_t position_ = 0;
};

}  // namespace velmora::ui
