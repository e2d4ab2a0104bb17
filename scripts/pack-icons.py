"""Packs rendered PNGs into icon.ico (PNG entries) and icon.icns."""
import struct
import sys
from pathlib import Path

src, dest = Path(sys.argv[1]), Path(sys.argv[2])


def png(size):
    return (src / f"{size}.png").read_bytes()


# ICO: header, one 16-byte directory entry per image, then the PNG streams.
sizes = [16, 24, 32, 48, 64, 256]
images = [png(s) for s in sizes]
offset = 6 + 16 * len(sizes)
out = struct.pack("<HHH", 0, 1, len(sizes))
for s, data in zip(sizes, images):
    dim = 0 if s == 256 else s  # 0 stands for 256
    out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
(dest / "icon.ico").write_bytes(out + b"".join(images))

# ICNS: PNG-carrying element types.
kinds = [(b"icp4", 16), (b"icp5", 32), (b"ic07", 128), (b"ic08", 256), (b"ic09", 512),
         (b"ic10", 1024), (b"ic11", 32), (b"ic12", 64), (b"ic13", 256), (b"ic14", 512)]
body = b"".join(k + struct.pack(">I", 8 + len(png(s))) + png(s) for k, s in kinds)
(dest / "icon.icns").write_bytes(b"icns" + struct.pack(">I", 8 + len(body)) + body)
