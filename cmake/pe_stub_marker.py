#!/usr/bin/env python3
"""Writes a file marker into a PE image's DOS stub from offset 0x50, over the stub's message.

The rest of the message stays. Refuses files whose stub does not hold the usual message there,
so a marker never lands on code or headers.
"""
import sys

MESSAGE = b"This program cannot be run in DOS mode."
MESSAGE_OFFSET = 0x4E
MARKER_OFFSET = 0x50


def main() -> int:
    path, marker = sys.argv[1], sys.argv[2].encode("ascii")
    with open(path, "r+b") as f:
        head = bytearray(f.read(0x100))
        new_header = int.from_bytes(head[0x3C:0x40], "little")
        end = MARKER_OFFSET + len(marker)
        message_end = MESSAGE_OFFSET + len(MESSAGE)
        stub = bytes(head[MESSAGE_OFFSET:message_end])
        # Either the stub's own message or one already marked the same way.
        expected = MESSAGE[:2] + marker + MESSAGE[2 + len(marker):]
        if head[:2] != b"MZ" or end > message_end or message_end > new_header or \
                stub not in (MESSAGE, expected):
            print(f"{path}: no DOS stub message at 0x{MESSAGE_OFFSET:X}", file=sys.stderr)
            return 1
        f.seek(MARKER_OFFSET)
        f.write(marker)
    return 0


if __name__ == "__main__":
    sys.exit(main())
