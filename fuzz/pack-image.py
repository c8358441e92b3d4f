#!/usr/bin/env python3
"""Packs a disk image into the packed-disk input the disk fuzzers read.

  pack-image.py IMAGE OUT [--start SECTOR] [--count SECTORS]
                [--disk-sectors N] [--drop-filled]

Layout (little-endian): u32 disk size in sectors, then runs of u32 first
sector, u16 count, count x 512 bytes. Only sectors holding data are kept:
an all-zero sector reads as zero on the unpacked disk anyway. With --start,
the range from SECTOR on is placed from sector 0. --drop-filled also leaves
out sectors filled with one other byte value (mkntfs fills $LogFile with
0xFF), which the unpacked disk then reads as zeros.
"""

import argparse
import struct
import sys

SECTOR = 512
MAX_RUN = 0xFFFF
MAX_U32 = 0xFFFFFFFF
CHUNK_SECTORS = 2048


def kept(sector, drop_filled):
    if sector.count(sector[0]) != SECTOR:
        return True
    return sector[0] != 0 and not drop_filled


def read_runs(image, start, count, drop_filled):
    """Yields (first sector, bytes) of runs of kept sectors in [start, start + count)."""
    run_first, run = None, bytearray()
    image.seek(start * SECTOR)
    done = 0
    while done < count:
        want = min(CHUNK_SECTORS, count - done)
        chunk = image.read(want * SECTOR)
        if not chunk:
            break
        if len(chunk) % SECTOR:
            chunk += bytes(SECTOR - len(chunk) % SECTOR)
        if chunk.count(0) == len(chunk):  # most of a sparse image
            if run_first is not None:
                yield run_first, bytes(run)
                run_first, run = None, bytearray()
            done += len(chunk) // SECTOR
            continue
        for i in range(0, len(chunk), SECTOR):
            sector = chunk[i:i + SECTOR]
            placed = done + i // SECTOR
            if kept(sector, drop_filled):
                if run_first is None:
                    run_first = placed
                run += sector
                if len(run) == MAX_RUN * SECTOR:
                    yield run_first, bytes(run)
                    run_first, run = None, bytearray()
            elif run_first is not None:
                yield run_first, bytes(run)
                run_first, run = None, bytearray()
        done += len(chunk) // SECTOR
    if run_first is not None:
        yield run_first, bytes(run)


def main():
    parser = argparse.ArgumentParser(description="Packs an image for the packed-disk fuzzers.")
    parser.add_argument("image")
    parser.add_argument("out")
    parser.add_argument("--start", type=int, default=0, help="first sector taken, placed at sector 0")
    parser.add_argument("--count", type=int, help="sectors taken (default: to the image's end)")
    parser.add_argument("--disk-sectors", type=int, help="disk size recorded (default: the sectors taken)")
    parser.add_argument("--drop-filled", action="store_true",
                        help="also drop sectors filled with one non-zero byte value")
    args = parser.parse_args()

    with open(args.image, "rb") as image:
        image.seek(0, 2)
        image_sectors = (image.tell() + SECTOR - 1) // SECTOR
        if args.start < 0 or args.start > image_sectors:
            sys.exit(f"pack-image: --start {args.start} is outside the image ({image_sectors} sectors)")
        count = image_sectors - args.start if args.count is None else args.count
        if count < 0 or count > image_sectors - args.start:
            sys.exit(f"pack-image: --count {count} runs past the image's end")
        disk_sectors = count if args.disk_sectors is None else args.disk_sectors
        if not 0 <= disk_sectors <= MAX_U32 or count > MAX_U32:
            sys.exit("pack-image: the disk size must fit 32 bits")
        with open(args.out, "wb") as out:
            out.write(struct.pack("<I", disk_sectors))
            for first, data in read_runs(image, args.start, count, args.drop_filled):
                out.write(struct.pack("<IH", first, len(data) // SECTOR))
                out.write(data)


if __name__ == "__main__":
    main()
