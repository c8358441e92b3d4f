#include "ui/disks/disk_tree_view.h"

#include <QHeaderView>
#include <QMouseEvent>

namespace velmora::ui {

DiskTreeView::DiskTreeView(QWidget* parent) : QTreeView(parent) {
    setUniformRowHeights(true);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
}

void DiskTreeView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
    if (event->button() != Qt::RightButton) return;
    QModelIndex row = indexAt(event->position().toPoint());
    if (!row.isValid()) return;
    setCurrentIndex(row.siblingAtColumn(0));
    emit ContextMenuRequested(currentIndex(), event->globalPosition().toPoint());
}

void DiskTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    QModelIndex row = indexAt(event->position().toPoint());
    if (row.isValid() && event->button() == Qt::LeftButton) {
        setCurrentIndex(row.siblingAtColumn(0));
        emit RowDoubleClicked(currentIndex());
    }
    // Then the tree's own handling, which expands or collapses the row.
    QTreeView::mouseDoubleClickEvent(event);
}

}  // namespace velmora::ui
