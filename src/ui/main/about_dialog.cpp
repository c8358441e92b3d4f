/*
 * Stacks an emblem, the name, the version and a date, all centred, above a button that accepts the
 * dialog. The version and date come from the macros VELMORA_VERSION and VELMORA_RELEASE_DATE,
 * which must be string literals for QStringLiteral to take them.
 */
#include "ui/main/about_dialog.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/skin/skin.h"
#include "ui/ui_text.h"
#include <QPushButton>

namespace velmora::ui {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ok_(new QPushButton(Tr("确定"), this)) {
    setWindowTitle(Tr("关于Velmora"));
    skin::UseDialogColours(*this, skin::kPanelBlue);

    auto* emblem = new QLabel(this);
    emblem->setPixmap(skin::ApplicationIcon().pixmap(64, 64));
    // The label holds only a picture, so a screen reader needs this name.
    emblem->setAccessibleName(QStringLiteral("Velmora"));
    ok_->setAccessibleDescription(Tr("关闭此窗口"));
    auto* name = new QLabel(QStringLiteral("Velmora"), this);
    QFont large = name->font();
    // Scaled from the label's own font so that it follows the interface's size: 10 points become
    // 16.
    large.setPointSizeF(large.pointSizeF() * 1.6);
    large.setWeight(QFont::Bold);
    name->setFont(large);
    auto* version = new QLabel(Tr("版本 %1").arg(QStringLiteral(VELMORA_VERSION)), this);
    auto* date = new QLabel(Tr("最后更新: %1").arg(QStringLiteral(VELMORA_RELEASE_DATE)), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 20);
    layout->setSpacing(8);
    for (QLabel* label : {emblem, name, version, date}) layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(ok_, 0, Qt::AlignHCenter);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace velmora::ui
