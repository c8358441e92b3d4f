/*
 * Offers two radio buttons, quick and precise, above a pair of push buttons that accept or reject
 * the dialog. The constructor creates, groups and connects everything. The choice is not copied
 * anywhere: Precise() reads the radio button itself, so the dialog must still exist when it is
 * asked.
 */
#include "ui/disks/lost_partition_search_dialog.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/skin/skin.h"
#include "ui/ui_text.h"
#include <QPushButton>

namespace velmora::ui {

LostPartitionSearchDialog::LostPartitionSearchDialog(QWidget* parent)
    : QDialog(parent), quick_(new QRadioButton(Tr("快速扫描"), this)),
      precise_(new QRadioButton(Tr("精确扫描(慢)"), this)), ok_(new QPushButton(Tr("确定"), this)),
      cancel_(new QPushButton(Tr("取消"), this)) {
    setWindowTitle(Tr("扫描丢失磁盘分区"));
    skin::UseDialogColours(*this, skin::kDialogBlue);
    // A radio button's text is drawn in the WindowText role, so only that colour of its palette is
    // replaced.
    for (QRadioButton* button : {quick_, precise_}) {
        QPalette text = button->palette();
        text.setColor(QPalette::WindowText, Qt::white);
        button->setPalette(text);
    }
    // A button group is exclusive by default; with one button checked below, exactly one stays
    // checked.
    auto* group = new QButtonGroup(this);
    group->addButton(quick_);
    group->addButton(precise_);
    quick_->setChecked(true);
    quick_->setAccessibleDescription(Tr("在分区通常所在的位置查找"));
    precise_->setAccessibleDescription(Tr("逐个扇区查找分区的痕迹"));
    ok_->setAccessibleDescription(Tr("用所选的方式开始查找"));
    cancel_->setAccessibleDescription(Tr("不查找, 关闭此窗口"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(quick_);
    layout->addWidget(precise_);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    setMinimumWidth(300);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace velmora::ui
