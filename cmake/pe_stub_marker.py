#!/usr/bin/env python3
"""Writes a file marker into a PE image's DOS stub from offset 0x50, over the stub's message,
and stores the image checksum of the marked file (the linker summed the file before).

The rest of the message stays. Refuses files whose stub does not hold the usual message there,
so a marker never lands on code or headers.
"""
import sys

MESSAGE = b"This program cannot be run in DOS mode."
MESSAGE_OFFSET = 0x4E
MARKER_OFFSET = 0x50
CHECKSUM_IN_OPTIONAL_HEADER = 64
COFF_HEADER_SIZE = 24  # the PE signature and the file header before the optional header


def image_checksum(image: bytes, checksum_offset: int) -> int:
    """The PE image checksum: the file as 16-bit little-endian words, added with the carries
    folded back in, the checksum field itself read as zero, plus the file length."""
    total = 0
    padded = image + b"\0" * (len(image) & 1)
    for i in range(0, len(padded), 2):
        if checksum_offset <= i < checksum_offset + 4:
            continue
        total += padded[i] | (padded[i + 1] << 8)
        total = (total & 0xFFFF) + (total >> 16)
    return ((total & 0xFFFF) + (total >> 16) + len(image)) & 0xFFFFFFFF


def main() -> int:
    path, marker = sys.argv[1], sys.argv[2].encode("ascii")
    with open(path, "r+b") as f:
        image = bytearray(f.read())
        new_header = int.from_bytes(image[0x3C:0x40], "little")
        end = MARKER_OFFSET + len(marker)
        message_end = MESSAGE_OFFSET + len(MESSAGE)
        stub = bytes(image[MESSAGE_OFFSET:message_end])
        # Either the stub's own message or one already marked the same way.
        expected = MESSAGE[:2] + marker + MESSAGE[2 + len(marker):]
        checksum_offset = new_header + COFF_HEADER_SIZE + CHECKSUM_IN_OPTIONAL_HEADER
        if image[:2] != b"MZ" or end > message_end or message_end > new_header or \
                stub not in (MESSAGE, expected) or checksum_offset + 4 > len(image) or \
                image[new_header:new_header + 4] != b"PE\0\0":
            print(f"{path}: no DOS stub message at 0x{MESSAGE_OFFSET:X}", file=sys.stderr)
            return 1
        image[MARKER_OFFSET:end] = marker
        image[checksum_offset:checksum_offset + 4] = \
            image_checksum(bytes(image), checksum_offset).to_bytes(4, "little")
        f.seek(0)
        f.write(image)
    return 0


if __name__ == "__main__":
    sys.exit(main())
