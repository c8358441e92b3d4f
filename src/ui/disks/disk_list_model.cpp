/*
 * Presents the disk records to a view as a tree of two levels, disks and their partitions. Fill
 * builds all rows under a model reset, and RefreshDisk later brings the rows of one disk up to
 * date. An index's internal pointer tells the levels apart: null for a disk row, the owning
 * DiskRow for a partition row. The lookups, parent, rowCount and data all go by that rule. Records
 * are reached through RecordRef, so callers must be ready for a null disk or partition.
 */
#include "ui/disks/disk_list_model.h"

#include <iterator>

#include "disk/size_text.h"
#include "ui/skin/skin.h"
#include "ui/ui_text.h"

namespace velmora::ui {
namespace {

QString SizeText(uint64_t bytes) { return FromUtf8(FormatSizeText(bytes)); }

QString NotesText(const DiskEntry& disk) {
    QStringList notes;
    // DiskNotes hands out source texts, so each is translated here; a disk without notes gives an
    // empty string.
    for (const char* note : DiskNotes(disk)) notes << Tr(note);
    return notes.join(QLatin1Char(' '));
}

// The sectors the disk's table counts in, and the drive's own where it says
// other.
QString SectorsToolTip(const DiskEntry& disk) {
    QString tip = Tr("扇区大小: %1 字节").arg(disk.sectorSize);
    // Zero stands for a drive that reported no sector size; the second line appears only when a
    // reported size differs.
    if (disk.deviceSectorSize != 0 && disk.deviceSectorSize != disk.sectorSize)
        tip += QLatin1Char('\n') + Tr("驱动器报告的扇区大小: %1 字节").arg(disk.deviceSectorSize);
    return tip;
}

// Bytes exactly, with the 512-byte sectors every position of the list counts.
QString BytesAndSectors(uint64_t bytes) {
    // The remainder is named only when there is one: 1024 bytes read as 2 sectors, 1000 bytes as 1
    // sector and 488 bytes.
    if (bytes % 512 == 0) return Tr("%1字节 (%2个512字节扇区)").arg(bytes).arg(bytes / 512);
    return Tr("%1字节 (%2个512字节扇区又%3字节)").arg(bytes).arg(bytes / 512).arg(bytes % 512);
}

// The start comes in sectors but the size in bytes, so callers convert a partition's sector count
// first.
QString PlaceToolTip(uint64_t startSector, uint64_t bytes) {
    return Tr("起始: %1字节 (512字节扇区%2)").arg(SectorsToBytes(startSector)).arg(startSector) + QLatin1Char('\n') +
           Tr("大小: %1").arg(BytesAndSectors(bytes));
}

// What the colour of a found partition's row says, for those who cannot tell it.
QString OriginToolTip(uint32_t origin) {
    switch (origin) {
        case partition_origin::kBootSector: return QLatin1Char('\n') + Tr("绿色: 由引导扇区找到的分区");
        case partition_origin::kRebuilt: return QLatin1Char('\n') + Tr("红色: 由文件系统的痕迹重建的分区");
        default: return {};
    }
}

// An origin not listed gives an invalid colour, which data() turns into no colour at all, leaving
// the choice to the view.
QColor OriginColour(uint32_t origin) {
    switch (origin) {
        case partition_origin::kTable: return Qt::black;
        case partition_origin::kRebuilt: return skin::kWarningRed;
        case partition_origin::kBootSector: return skin::kFoundGreen;
        default: return {};
    }
}

}  // namespace

DiskListModel::DiskListModel(QObject* parent)
    : QAbstractItemModel(parent), diskIcon_(skin::DiskIcon()), partitionIcon_(skin::PartitionIcon()) {}

DiskListModel::~DiskListModel() = default;

// Makes the rows for the partitions from position from to the end without touching the model, so
// RefreshDisk knows their number before it announces an insertion. from must not exceed the number
// of partitions.
std::vector<DiskListModel::PartitionRow> DiskListModel::PartitionRows(DiskEntry& disk, size_t from, bool diskIcon) {
    std::vector<PartitionRow> rows;
    auto texts = PartitionRowTexts(disk);
    // Runs in step with the partition iterator, so PartitionRowTexts must give one text per
    // partition in list order.
    auto text = texts.begin() + static_cast<std::ptrdiff_t>(from);
    for (auto it = std::next(disk.partitions.begin(), static_cast<std::ptrdiff_t>(from)); it != disk.partitions.end();
         ++it, ++text) {
        // A reference, not a copy: its address goes into the RecordRef below and must be that of
        // the list's own entry.
        PartitionEntry& partition = *it;
        Row row;
        // The order must be that of the Column enum, since data() picks a text by column number.
        row.texts = {FromUtf8(*text), FromUtf8(partition.label), FromUtf8(FileTypeText(partition)),
                     SizeText(SectorsToBytes(partition.startSector)), SizeText(SectorsToBytes(partition.sectorCount))};
        row.colour = OriginColour(partition.origin);
        row.toolTip = PlaceToolTip(partition.startSector, SectorsToBytes(partition.sectorCount)) +
                      OriginToolTip(partition.origin);
        row.diskIcon = diskIcon;
        rows.push_back({RecordRef(disk, &partition), std::move(row)});
    }
    return rows;
}

void DiskListModel::Fill(DiskList& disks, bool rebuilt) {
    beginResetModel();
    // Frees the DiskRows that older partition indexes point to; the surrounding reset tells views
    // to drop those indexes.
    disks_.clear();
    for (auto& disk : disks) {
        // Allocated singly because partition indexes carry its address, which must stay the same
        // while disks_ grows.
        auto row = std::make_unique<DiskRow>();
        row->record = RecordRef(disk);
        row->row = DiskOwnRow(disk);
        row->partitions = PartitionRows(disk, 0, rebuilt);
        disks_.push_back(std::move(row));
    }
    endResetModel();
}

DiskListModel::Row DiskListModel::DiskOwnRow(const DiskEntry& disk) {
    Row row;
    // Same column order as a partition row: the label stays empty and the notes take the file type
    // column. No colour is set, so the view uses its own.
    row.texts = {FromUtf8(DiskKey(disk)), {}, NotesText(disk), QStringLiteral("0"), SizeText(disk.sizeBytes)};
    row.toolTip = PlaceToolTip(0, disk.sizeBytes);
    // A group entry shows no sector sizes, only its place and size.
    if (disk.entryKind != kGroupEntryKind) row.toolTip = SectorsToolTip(disk) + QLatin1Char('\n') + row.toolTip;
    row.diskIcon = true;
    return row;
}

void DiskListModel::RefreshDisk(DiskEntry& disk) {
    QModelIndex parentIndex = DiskIndex(disk);
    if (!parentIndex.isValid()) return;
    DiskRow& row = *disks_[static_cast<size_t>(parentIndex.row())];
    if (!row.record.PartitionsCurrent()) {
        // Its table was read again: the notes may have changed with it.
        row.row = DiskOwnRow(disk);
        emit dataChanged(parentIndex, index(parentIndex.row(), kColumnCount - 1, {}));
        // The rows' records are gone with the list they were in.
        if (!row.partitions.empty()) {
            // The last row is inclusive, hence the minus one; with no rows it would be -1, which
            // is why the empty case is skipped.
            beginRemoveRows(parentIndex, 0, static_cast<int>(row.partitions.size()) - 1);
            row.partitions.clear();
            endRemoveRows();
        }
        // Without a fresh reference the next refresh would again take the list for replaced and
        // drop the rows just made.
        row.record = RecordRef(disk);
    }
    // Scans only append, so the rows shown are the list's first entries.
    auto added = PartitionRows(disk, row.partitions.size(), false);
    if (added.empty()) return;
    int first = static_cast<int>(row.partitions.size());
    beginInsertRows(parentIndex, first, first + static_cast<int>(added.size()) - 1);
    for (auto& partition : added) row.partitions.push_back(std::move(partition));
    endInsertRows();
}

// Finds the disk row for either level: a partition index carries it, a disk index gives its
// position in disks_. Null only for an invalid index.
const DiskListModel::DiskRow* DiskListModel::DiskRowOf(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    if (auto* parentRow = static_cast<const DiskRow*>(index.internalPointer())) return parentRow;
    return disks_[static_cast<size_t>(index.row())].get();
}

DiskEntry* DiskListModel::DiskAt(const QModelIndex& index) const {
    const DiskRow* row = DiskRowOf(index);
    return row ? row->record.Disk() : nullptr;
}

PartitionEntry* DiskListModel::PartitionAt(const QModelIndex& index) const {
    if (!index.isValid() || !index.internalPointer()) return nullptr;
    auto* parentRow = static_cast<const DiskRow*>(index.internalPointer());
    return parentRow->partitions[static_cast<size_t>(index.row())].record.Partition();
}

RecordRef DiskListModel::RecordAt(const QModelIndex& index) const {
    const DiskRow* row = DiskRowOf(index);
    if (!row) return {};
    return index.internalPointer() ? row->partitions[static_cast<size_t>(index.row())].record : row->record;
}

// Compares addresses, not keys, so disk must be the listed entry itself; otherwise the index is
// invalid.
QModelIndex DiskListModel::DiskIndex(const DiskEntry& disk) const {
    for (size_t i = 0; i < disks_.size(); ++i) {
        if (disks_[i]->record.Disk() == &disk) return createIndex(static_cast<int>(i), 0, nullptr);
    }
    return {};
}

QModelIndex DiskListModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= kColumnCount) return {};
    if (!parent.isValid()) {
        return static_cast<size_t>(row) < disks_.size() ? createIndex(row, column, nullptr) : QModelIndex();
    }
    // Children hang on column 0 of a disk row only, and partitions have none. rowCount applies the
    // same test, and the two must agree.
    if (parent.internalPointer() || parent.column() != 0) return {};
    DiskRow* disk = disks_[static_cast<size_t>(parent.row())].get();
    return static_cast<size_t>(row) < disk->partitions.size() ? createIndex(row, column, disk) : QModelIndex();
}

QModelIndex DiskListModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || !child.internalPointer()) return {};
    auto* disk = static_cast<const DiskRow*>(child.internalPointer());
    // A DiskRow does not know its own position, so it is searched for; the index returned is in
    // column 0, where the children hang.
    for (size_t i = 0; i < disks_.size(); ++i) {
        if (disks_[i].get() == disk) return createIndex(static_cast<int>(i), 0, nullptr);
    }
    return {};
}

int DiskListModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(disks_.size());
    if (parent.internalPointer() || parent.column() != 0) return 0;
    return static_cast<int>(disks_[static_cast<size_t>(parent.row())]->partitions.size());
}

int DiskListModel::columnCount(const QModelIndex&) const { return kColumnCount; }

QVariant DiskListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const DiskRow* disk = DiskRowOf(index);
    const Row& row = index.internalPointer() ? disk->partitions[static_cast<size_t>(index.row())].row : disk->row;
    switch (role) {
        case Qt::DisplayRole: return row.texts[static_cast<size_t>(index.column())];
        case Qt::ForegroundRole: return row.colour.isValid() ? QVariant(row.colour) : QVariant();
        case Qt::ToolTipRole: return row.toolTip.isEmpty() ? QVariant() : QVariant(row.toolTip);
        case Qt::DecorationRole:
            // Without this test the icon would be repeated in each column.
            if (index.column() != kDiskColumn) return {};
            return row.diskIcon ? diskIcon_ : partitionIcon_;
        default: return {};
    }
}

QVariant DiskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Source texts in the order of the Column enum, translated when asked for.
    static const char* const kHeaders[kColumnCount] = {"磁盘", "标签", "文件类型", "起始地址", "大小"};
    return section >= 0 && section < kColumnCount ? Tr(kHeaders[section]) : QVariant();
}

}  // namespace velmora::ui
