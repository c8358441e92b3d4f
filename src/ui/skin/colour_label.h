// A text with its own colours and bold switch, word-wrapped by default.
#pragma once

#include <QColor>
#include <QLabel>

namespace velmora::ui {

class ColourLabel : public QLabel {
    Q_OBJECT

public:
    explicit ColourLabel(QWidget* parent = nullptr);

    void SetTextColor(const QColor& colour);        // default: palette ButtonText
    void SetBackgroundColor(const QColor& colour);  // default: palette Button
    void SetBold(bool bold);                        // weight 700 / 400
    // Sets the text, the weight and the panel background, and redraws at once.
    void SetPanelText(const QString& text, bool bold);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor text_;
    QColor background_;
};

}  // namespace velmora::ui
