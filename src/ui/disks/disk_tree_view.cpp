/*
 * Turns mouse and keyboard input on a tree into two signals, ContextMenuRequested and
 * RowDoubleClicked, each carrying the column 0 index of the row meant. The mouse handlers make the
 * row under the pointer current before they emit, so a slot finds the signalled row and the
 * current one to be the same. The keyboard ways meet in RequestMenuForCurrentRow, which starts
 * from the current row instead.
 */
#include "ui/disks/disk_tree_view.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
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

void DiskTreeView::contextMenuEvent(QContextMenuEvent* event) {
    // Taken here in every case, so that it never reaches the window's top
    // band menu; a mouse's menu opens on the button's release.
    event->accept();
    if (event->reason() == QContextMenuEvent::Keyboard) RequestMenuForCurrentRow();
}

void DiskTreeView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        RequestMenuForCurrentRow();
        return event->accept();
    }
    QTreeView::keyPressEvent(event);
}

void DiskTreeView::RequestMenuForCurrentRow() {
    // Without a current index the sibling is invalid as well, so no menu is asked for.
    const QModelIndex row = currentIndex().siblingAtColumn(0);
    if (!row.isValid()) return;
    // Scrolling comes first because visualRect is relative to the viewport and would otherwise
    // give the place before the scroll.
    scrollTo(row);
    const QRect area = visualRect(row);
    // A row rectangle with left 20, height 18 and bottom 53 gives the viewport point (38, 53).
    emit ContextMenuRequested(row, viewport()->mapToGlobal(QPoint(area.left() + area.height(), area.bottom())));
}

}  // namespace velmora::ui
