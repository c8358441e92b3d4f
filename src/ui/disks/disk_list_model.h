// The rows of the disk list: a row per disk with a child row per partition.
// Each row holds a reference to its record (with the generations, so a row
// whose entry an operation replaced hands out nothing), and the texts
// it shows, made when the row is made: while a worker owns the records, the
// view paints from the texts alone.
#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QIcon>
#include <array>
#include <memory>
#include <vector>

#include "disk/disk_model.h"
#include "ui/runner/record_ref.h"

namespace velmora::ui {

class DiskListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { kDiskColumn, kLabelColumn, kFileTypeColumn, kStartColumn, kSizeColumn, kColumnCount };

    explicit DiskListModel(QObject* parent = nullptr);
    ~DiskListModel() override;

    // Every disk of disks in list order with its partitions. After an image
    // file was opened (rebuilt) partition rows carry the disk icon too.
    void Fill(DiskList& disks, bool rebuilt);
    // The rows of disk after a scan or a scan file changed its partitions:
    // partitions appended since are added; when the list was replaced, every
    // child row is made anew.
    void RefreshDisk(DiskEntry& disk);

    DiskEntry* DiskAt(const QModelIndex& index) const;            // also a partition row's disk
    // Null for a disk row, and for a row whose entry went with its list.
    PartitionEntry* PartitionAt(const QModelIndex& index) const;
    RecordRef RecordAt(const QModelIndex& index) const;
    QModelIndex DiskIndex(const DiskEntry& disk) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        std::array<QString, kColumnCount> texts;
        QColor colour;  // invalid: the view's own
        QString toolTip;
        bool diskIcon = false;
    };
    struct PartitionRow {
        RecordRef record;
        Row row;
    };
    struct DiskRow {
        RecordRef record;
        Row row;
        std::vector<PartitionRow> partitions;
    };

    static std::vector<PartitionRow> PartitionRows(DiskEntry& disk, size_t from, bool diskIcon);
    // A disk's own row: its key, notes, size, and its sectors in the tooltip.
    static Row DiskOwnRow(const DiskEntry& disk);
    const DiskRow* DiskRowOf(const QModelIndex& index) const;

    std::vector<std::unique_ptr<DiskRow>> disks_;
    QIcon diskIcon_, partitionIcon_;
};

}  // namespace velmora::ui
