// The disk list's tree: five columns, a row per disk with its partitions
// below; right-clicking a row selects it and asks for its context menu, as
// the Menu key and Shift+F10 do for the current row.
#pragma once

#include <QTreeView>

namespace velmora::ui {

class DiskTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit DiskTreeView(QWidget* parent = nullptr);
    // The width the texts of column need.
    int ColumnTextWidth(int column) const { return sizeHintForColumn(column); }

signals:
    void ContextMenuRequested(const QModelIndex& row, const QPoint& globalPosition);
    void RowDoubleClicked(const QModelIndex& row);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The menu of the current row, at its left below the pointer's reach.
    void RequestMenuForCurrentRow();
};

}  // namespace velmora::ui
