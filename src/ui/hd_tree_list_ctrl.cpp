/*
 * Reports right-clicks and left double-clicks on a tree's rows as signals that carry the row's
 * column 0 index. Both handlers make that row current before they emit, and a click on empty space
 * emits nothing.
 */
#include "ui/hd_tree_list_ctrl.h"

#include <QHeaderView>
#include <QMouseEvent>

namespace velmora::ui {

CHDTreeListCtrl::CHDTreeListCtrl(QWidget* parent) : QTreeView(parent) {
    // The view may measure one row and use its height for the others, so rows must stay equally
    // high.
    setUniformRowHeights(true);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
}

void CHDTreeListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
    if (event->button() != Qt::RightButton) return;
    QModelIndex row = indexAt(event->position().toPoint());
    if (!row.isValid()) return;
    // The click may hit another column: one at row 2, column 3 is reported as row 2, column 0.
    setCurrentIndex(row.siblingAtColumn(0));
    emit ContextMenuRequested(currentIndex(), event->globalPosition().toPoint());
}

void CHDTreeListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    QModelIndex row = indexAt(event->position().toPoint());
    if (row.isValid() && event->button() == Qt::LeftButton) {
        setCurrentIndex(row.siblingAtColumn(0));
        emit RowDoubleClicked(currentIndex());
    }
    // Then the tree's own handling, which expands or collapses the row.
    QTreeView::mouseDoubleClickEvent(event);
}

}  // namespace velmora::ui
