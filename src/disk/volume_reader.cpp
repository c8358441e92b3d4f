/*
 * Presents a plain disk, or a volume spread over several disk extents, as one run of bytes.
 * ReadVolume sends a request to the reader for the source's layout, which splits it into pieces on
 * the members. The striped layouts plan their pieces first and read them afterwards, so neighbours
 * on one member share a request; spanned volumes read as they go. What cannot be read becomes
 * zeros plus a gap in the result, and Unfinished closes each member read. OpenVolume builds the
 * reader, and the sector functions at the end wrap it for callers that count 512-byte sectors.
 */
#include "disk/volume_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace velmora {
namespace {

bool MultiplyFits(uint64_t a, uint64_t b, uint64_t& product) {
    return !__builtin_mul_overflow(a, b, &product);
}

// Where a stripe's bytes start inside every member's extent.
std::optional<uint64_t> RowOffset(uint64_t row, uint64_t stripeBytes, uint64_t inStripe) {
    uint64_t offset;
    // An unsigned sum that wrapped is smaller than either of its terms.
    if (!MultiplyFits(row, stripeBytes, offset) || offset + inStripe < offset) return std::nullopt;
    return offset + inStripe;
}

// The input must be at least as long as out, since only out's size is checked.
void XorInto(std::span<uint8_t> out, std::span<const uint8_t> in) {
    size_t i = 0;
    // Eight bytes go at a time; memcpy keeps this valid for spans at any alignment, and the last
    // loop takes the remaining 0 to 7 bytes.
    for (; i + 8 <= out.size(); i += 8) {
        uint64_t a, b;
        std::memcpy(&a, out.data() + i, 8);
        std::memcpy(&b, in.data() + i, 8);
        a ^= b;
        std::memcpy(out.data() + i, &a, 8);
    }
    for (; i < out.size(); ++i) out[i] ^= in[i];
}

}  // namespace

VolumeReader::VolumeReader(SharedDevice disk) : disk_(std::move(disk)) {
    // A device that cannot tell its size is taken as unlimited.
    if (disk_) diskEnd_ = disk_->Size().value_or(UINT64_MAX);
}

VolumeReader::VolumeReader(const VolumeSource& source, uint32_t bytesPerSector, const DeviceOpener& open)
    : sourceKind_(source.sourceKind), bytesPerSector_(bytesPerSector) {
    // A stripe size of 0 makes both striped readers refuse, which also keeps them from dividing by
    // it.
    if (!MultiplyFits(source.stripeSectors, bytesPerSector, stripeBytes_)) stripeBytes_ = 0;
    // Extents of one volume often share a drive: one handle per path.
    std::map<std::string, SharedDevice> opened;
    for (const auto& [index, member] : source.members) {
        Member m;
        // This says only that the source names a device for the member; whether it could be opened
        // shows in m.device.
        m.present = !member.devicePath.empty();
        bool fits = MultiplyFits(member.startSector, bytesPerSector, m.startByte) &&
                    MultiplyFits(member.sectorCount, bytesPerSector, m.lengthBytes) &&
                    m.startByte + m.lengthBytes >= m.startByte;
        // With length 0 no offset of the member passes Readable. It still takes its slot in
        // members_, because the stripe arithmetic depends on the number and order of members.
        if (!fits) m.lengthBytes = 0;
        if (m.present) {
            // A failed open stays in the map as a null handle, so the same path is not tried again
            // for the next extent.
            auto [it, inserted] = opened.try_emplace(member.devicePath);
            if (inserted) it->second = open(member.devicePath, nullptr);
            m.device = it->second;
        }
        members_.push_back(std::move(m));
    }
}

VolumeRead VolumeReader::ReadVolume(uint64_t position, std::span<uint8_t> buffer) const {
    if (sourceKind_ == source_kind::kDirect) {
        if (!disk_) return Unfinished(buffer, 0, {});
        VolumeRead read;
        static_cast<platform::ReadResult&>(read) = disk_->ReadAt(position, buffer);  // zero where it could not read
        // For a single disk ok is set whatever was read; unreadable ranges show in the gaps.
        read.ok = true;
        return read;
    }
    switch (sourceKind_) {
        case source_kind::kStriped: return ReadStriped(position, buffer);
        case source_kind::kSpanned: return ReadSpanned(position, buffer);
        case source_kind::kStripedParity: return ReadStripedParity(position, buffer);
        default: return Unfinished(buffer, 0, {});
    }
}

// Finishes a result whose first done bytes have been dealt with: the rest of the buffer is zeroed
// and recorded as missing, then the byte count is derived from the gaps. When done equals the
// buffer size the added range is empty and only the totals are settled.
VolumeRead VolumeReader::Unfinished(std::span<uint8_t> buffer, size_t done, VolumeRead result) {
    std::fill(buffer.begin() + static_cast<ptrdiff_t>(done), buffer.end(), uint8_t{0});
    result.AddGap(done, buffer.size() - done, platform::ReadFaultCause::kMissing);
    result.Normalize();
    result.bytes = buffer.size() - result.MissingBytes();
    return result;
}

std::optional<platform::ReadResult> VolumeReader::ReadPiece(size_t m, uint64_t offset, std::span<uint8_t> piece) const {
    // Besides a usable device, this guarantees that offset lies below lengthBytes, so the
    // subtraction below cannot wrap.
    if (!Readable(m, offset)) return std::nullopt;
    const Member& member = members_[m];
    // A piece that crosses the extent's end is cut there, because what follows on the device
    // belongs to something else.
    size_t length = static_cast<size_t>(std::min<uint64_t>(piece.size(), member.lengthBytes - offset));
    auto read = member.device->ReadAt(member.startByte + offset, piece.first(length));
    std::fill(piece.begin() + static_cast<ptrdiff_t>(length), piece.end(), uint8_t{0});  // past the extent
    read.AddGap(length, piece.size() - length, platform::ReadFaultCause::kPastEnd);
    return read;
}

// A missing member's piece is the XOR of the same range on every other
// member; a range any of them could not read is lost in it too.
std::optional<platform::ReadResult> VolumeReader::RebuildPiece(size_t missing, uint64_t offset,
                                                               std::span<uint8_t> piece) const {
    std::vector<uint8_t> scratch(piece.size());
    // XOR builds up in piece, so it has to start at zero. With 0x0F on one member and 0xFF on the
    // other, the missing byte comes out as 0xF0.
    std::fill(piece.begin(), piece.end(), uint8_t{0});
    platform::ReadResult rebuilt;
    for (size_t m = 0; m < members_.size(); ++m) {
        if (m == missing) continue;
        auto got = ReadPiece(m, offset, scratch);
        if (!got) return std::nullopt;
        // Gaps of different members may cover the same range, so they are normalized before the
        // missing bytes are counted.
        rebuilt.gaps.insert(rebuilt.gaps.end(), got->gaps.begin(), got->gaps.end());
        XorInto(piece, scratch);
    }
    rebuilt.Normalize();
    // Where one input was unreadable the XOR yields a wrong value, so those bytes are cleared
    // again.
    for (const auto& gap : rebuilt.gaps)
        std::fill_n(piece.begin() + static_cast<ptrdiff_t>(gap.offset), gap.length, uint8_t{0});
    rebuilt.bytes = piece.size() - rebuilt.MissingBytes();
    return rebuilt;
}

// Stripe k lies on member k mod n, in row k / n.
VolumeRead VolumeReader::ReadStriped(uint64_t position, std::span<uint8_t> buffer) const {
    const uint64_t n = members_.size();
    if (n == 0 || stripeBytes_ == 0 || bytesPerSector_ == 0) return Unfinished(buffer, 0, {});
    // With 3 members and 65536-byte stripes, position 199680 is in stripe 3, 3072 bytes in. That
    // is member 0, row 1, so offset 68608 in its extent.
    uint64_t stripe = position / stripeBytes_;
    // Positions inside a stripe count in whole sectors.
    uint64_t inStripe = position % stripeBytes_ / bytesPerSector_ * bytesPerSector_;
    std::vector<PlannedPiece> plan;
    VolumeRead result;
    size_t done = 0;
    // Only the first piece can begin inside a stripe; the later ones start at its beginning.
    for (; done < buffer.size(); ++stripe, inStripe = 0) {
        size_t length = static_cast<size_t>(std::min<uint64_t>(buffer.size() - done, stripeBytes_ - inStripe));
        auto offset = RowOffset(stripe / n, stripeBytes_, inStripe);
        auto m = static_cast<size_t>(stripe % n);
        // The first piece that cannot be planned ends the request, and everything after it is
        // reported missing, even what other members hold.
        if (!offset || !Plan(plan, m, *offset, buffer.subspan(done, length), false, buffer, result)) break;
        done += length;
    }
    // ok tells that every piece could be planned. Read faults met afterwards appear as gaps and do
    // not clear it.
    result.ok = done == buffer.size();
    ReadPlanned(plan, buffer, result);
    return Unfinished(buffer, done, std::move(result));
}

// Members are laid end to end; running out of members ends the read early.
VolumeRead VolumeReader::ReadSpanned(uint64_t position, std::span<uint8_t> buffer) const {
    VolumeRead result;
    result.ok = true;
    uint64_t memberStart = 0;
    size_t done = 0;
    for (size_t m = 0; m < members_.size() && done < buffer.size(); ++m) {
        // memberStart and memberEnd are volume positions. With members of 1000 and 500 bytes, a
        // 200-byte read at 900 takes 100 bytes from offset 900 of the first and 100 from offset 0
        // of the second.
        uint64_t memberEnd = memberStart + members_[m].lengthBytes;
        if (memberEnd < memberStart) break;
        uint64_t at = position + done;
        if (at < memberEnd) {
            uint64_t offset = at - memberStart;
            size_t length = static_cast<size_t>(std::min<uint64_t>(buffer.size() - done, memberEnd - at));
            auto got = ReadPiece(m, offset, buffer.subspan(done, length));
            if (!got) {
                // An unreadable member clears ok, while running past the last member leaves it
                // set; in both cases the rest is a gap.
                result.ok = false;
                break;
            }
            // The piece counts its gaps from its own start, so they are moved by what was read
            // before it.
            for (const auto& gap : got->gaps) result.AddGap(done + gap.offset, gap.length, gap.cause);
            done += length;
        }
        memberStart = memberEnd;
    }
    return Unfinished(buffer, done, std::move(result));
}

// Each row holds n - 1 data stripes and one parity stripe; row r keeps its
// parity on member n - 1 - (r mod n) and its data on the members after it.
VolumeRead VolumeReader::ReadStripedParity(uint64_t position, std::span<uint8_t> buffer) const {
    const uint64_t n = members_.size();
    // Parity needs at least two data members beside it.
    if (n < 3 || stripeBytes_ == 0 || bytesPerSector_ == 0) return Unfinished(buffer, 0, {});
    const uint64_t dataPerRow = n - 1;
    uint64_t stripe = position / stripeBytes_;
    uint64_t inStripe = position % stripeBytes_ / bytesPerSector_ * bytesPerSector_;
    std::vector<PlannedPiece> plan;
    VolumeRead result;
    size_t done = 0;
    for (; done < buffer.size(); ++stripe, inStripe = 0) {
        size_t length = static_cast<size_t>(std::min<uint64_t>(buffer.size() - done, stripeBytes_ - inStripe));
        uint64_t row = stripe / dataPerRow;
        auto offset = RowOffset(row, stripeBytes_, inStripe);
        uint64_t parity = n - 1 - row % n;
        // With 3 members, row 0 has parity on member 2 and stripes 0 and 1 on members 0 and 1. Row
        // 1 has parity on member 1, so stripe 2 lies on member 2 and stripe 3 on member 0.
        auto m = static_cast<size_t>((parity + 1 + stripe % dataPerRow) % n);
        // A member without a device path is planned as a rebuild from the others instead of a
        // read.
        if (!offset || !Plan(plan, m, *offset, buffer.subspan(done, length), !members_[m].present, buffer, result))
            break;
        done += length;
    }
    result.ok = done == buffer.size();
    ReadPlanned(plan, buffer, result);
    return Unfinished(buffer, done, std::move(result));
}

// Only the start of a piece is tested; one that begins inside the extent may still run past its
// end.
bool VolumeReader::Readable(size_t m, uint64_t offset) const {
    return members_[m].device && offset < members_[m].lengthBytes;
}

bool VolumeReader::Plan(std::vector<PlannedPiece>& plan, size_t m, uint64_t offset, std::span<uint8_t> out,
                        bool rebuild, std::span<uint8_t> buffer, platform::ReadResult& gaps) const {
    if (rebuild) {
        // Every other member must hold its part of the row.
        for (size_t other = 0; other < members_.size(); ++other) {
            // One parity stripe can replace a single member, so a second unreadable one makes the
            // row unrecoverable.
            if (other != m && !Readable(other, offset)) return false;
        }
        plan.push_back({m, offset, out, true});
        return true;
    }
    if (!Readable(m, offset)) return false;
    size_t length = static_cast<size_t>(std::min<uint64_t>(out.size(), members_[m].lengthBytes - offset));
    std::fill(out.begin() + static_cast<ptrdiff_t>(length), out.end(), uint8_t{0});  // past the extent
    // Gaps count from the start of the whole buffer, hence the pointer difference between this
    // piece and it.
    gaps.AddGap(static_cast<uint64_t>(out.data() - buffer.data()) + length, out.size() - length,
                platform::ReadFaultCause::kPastEnd);
    // The plan holds spans into the caller's buffer, which must stay in place until ReadPlanned
    // has filled them.
    plan.push_back({m, offset, out.first(length), false});
    return true;
}

// Pieces of one member that follow each other on it are read in one request,
// straight into their places in the buffer.
void VolumeReader::ReadPlanned(const std::vector<PlannedPiece>& plan, std::span<uint8_t> buffer,
                               VolumeRead& result) const {
    auto place = [&](std::span<uint8_t> out) { return static_cast<uint64_t>(out.data() - buffer.data()); };
    // One list serves all members in turn, so it must be empty before the next member starts; the
    // flush after the inner loop sees to that.
    std::vector<std::span<uint8_t>> run;
    for (size_t m = 0; m < members_.size(); ++m) {
        uint64_t runStart = 0, runEnd = 0;
        auto flush = [&] {
            if (run.empty()) return;
            // The pieces are contiguous on the device but may be scattered over the buffer, as
            // other members' stripes lie between them.
            auto read = members_[m].device->ReadPiecesAt(members_[m].startByte + runStart, run);
            // The run's gaps count over its pieces laid end to end.
            uint64_t pieceStart = 0;
            // pieceStart and piece only move forward over the run, which relies on the gaps coming
            // in ascending order.
            size_t piece = 0;
            for (const auto& gap : read.gaps) {
                // A gap may span pieces and is then split. With two pieces of 65536 bytes, a gap
                // of 1000 at 65000 becomes 536 bytes at the end of the first and 464 at the start
                // of the second, each placed where its piece lies in the buffer.
                for (uint64_t at = gap.offset, end = gap.offset + gap.length; at < end;) {
                    while (pieceStart + run[piece].size() <= at) pieceStart += run[piece++].size();
                    uint64_t length = std::min(end, pieceStart + run[piece].size()) - at;
                    result.AddGap(place(run[piece]) + (at - pieceStart), length, gap.cause);
                    at += length;
                }
            }
            run.clear();
        };
        for (const auto& piece : plan) {
            if (piece.member != m) continue;
            if (piece.rebuild) {
                if (auto rebuilt = RebuildPiece(m, piece.offset, piece.out)) {
                    for (const auto& gap : rebuilt->gaps) result.AddGap(place(piece.out) + gap.offset, gap.length, gap.cause);
                } else {
                    result.AddGap(place(piece.out), piece.out.size(), platform::ReadFaultCause::kMissing);
                }
                continue;
            }
            // In a three-member striped volume, stripes 0 and 3 follow each other on member 0 and
            // join into one run. In a parity layout, a row where this member holds the parity
            // leaves a hole and starts a new run.
            if (run.empty() || piece.offset != runEnd) {
                flush();
                runStart = piece.offset;
            }
            run.push_back(piece.out);
            runEnd = piece.offset + piece.out.size();
        }
        flush();
    }
}

std::optional<VolumeReader> OpenVolume(const DiskEntry& disk, const PartitionEntry* partition,
                                       platform::OpenError* error, const DeviceOpener& open) {
    // This comes before the group test because a group's volumes are read through their members'
    // devices. Members that fail to open are not reported in error; their absence shows when
    // reading.
    if (partition && partition->source.sourceKind != source_kind::kDirect) {
        // Member extents and stripes count 512-byte sectors, as every position
        // of the model does, whatever the volume's own sectors.
        return VolumeReader(partition->source, 512, open);
    }
    if (disk.entryKind == kGroupEntryKind) {
        if (error) *error = {EINVAL, disk.path + ": a dynamic-disk group has no device of its own"};
        return std::nullopt;
    }
    auto device = open(disk.path, error);
    if (!device) return std::nullopt;
    // Positions of this reader count from the start of the disk, not of the partition, so callers
    // add the partition's start themselves.
    return VolumeReader(std::move(device));
}

uint64_t ReadableSectors(const DiskEntry& disk, const PartitionEntry* partition) {
    // The limit follows the same split as OpenVolume: the volume's own length for a composite
    // source, the whole disk for a direct one.
    uint64_t sectors = partition && partition->source.sourceKind != source_kind::kDirect ? partition->sectorCount
                                                                                       : disk.sizeBytes / 512;
    // The cap keeps the returned count times 512 within 64 bits.
    return std::min(sectors, UINT64_MAX / 512);
}

void ReadVolumeSectors(const VolumeReader& reader, uint64_t sector, uint64_t bytes, std::vector<uint8_t>& buffer,
                       VolumeRead* outcome) {
    // The caller's vector is resized in place, so a loop that passes the same one again can reuse
    // its memory.
    buffer.resize(bytes);
    uint64_t position;
    VolumeRead read;
    if (!__builtin_mul_overflow(sector, uint64_t{512}, &position)) {
        read = reader.ReadVolume(position, buffer);
    } else {
        // A sector whose byte position exceeds 64 bits is past any device: the buffer is cleared,
        // since it may hold an earlier read, and all of it is one gap.
        std::fill(buffer.begin(), buffer.end(), uint8_t{0});
        read.AddGap(0, bytes, platform::ReadFaultCause::kPastEnd);
    }
    if (outcome) *outcome = std::move(read);
}

std::vector<uint8_t> ReadVolumeSectors(const VolumeReader& reader, uint64_t sector, uint64_t bytes,
                                       VolumeRead* outcome) {
    std::vector<uint8_t> buffer;
    ReadVolumeSectors(reader, sector, bytes, buffer, outcome);
    return buffer;
}

}  // namespace velmora
