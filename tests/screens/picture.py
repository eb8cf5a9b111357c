#!/usr/bin/env python3
"""Where the show's picture lies on screenshots of the whole screen.

    picture.py bounds SHOT.ppm ...
        prints X0 Y0 X1 Y1 (inclusive, top-left origin), the smallest
        rectangle holding every pixel that is not black on any of the shots,
        or "none" when all are black
    picture.py enlargement SMALL.ppm LARGE.ppm FACTOR X Y
        exits 0 when the FACTOR*w x FACTOR*h block of LARGE at X, Y is SMALL
        enlarged by pixel repetition, else prints the first difference
"""
import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        sys.exit(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos:pos + width * height * 3]
    if len(pixels) != width * height * 3:
        sys.exit(f"{path}: cut short")
    return width, height, pixels


def bounds(paths):
    box = None
    for path in paths:
        width, height, pixels = read_ppm(path)
        row_bytes = width * 3
        for y in range(height):
            row = pixels[y * row_bytes:(y + 1) * row_bytes]
            left = len(row) - len(row.lstrip(b"\0"))
            if left == len(row):
                continue
            right = len(row.rstrip(b"\0")) - 1
            x0, x1 = left // 3, right // 3
            if box is None:
                box = [x0, y, x1, y]
            else:
                box = [min(box[0], x0), min(box[1], y), max(box[2], x1), max(box[3], y)]
    print("none" if box is None else " ".join(map(str, box)))


def enlargement(small_path, large_path, factor, x, y):
    sw, sh, small = read_ppm(small_path)
    lw, lh, large = read_ppm(large_path)
    if x + sw * factor > lw or y + sh * factor > lh:
        sys.exit(f"a {sw}x{sh} picture at factor {factor} does not fit {lw}x{lh} at {x},{y}")
    for ly in range(sh * factor):
        sy = ly // factor
        src = small[sy * sw * 3:(sy + 1) * sw * 3]
        wanted = b"".join(src[i:i + 3] * factor for i in range(0, len(src), 3))
        start = ((y + ly) * lw + x) * 3
        got = large[start:start + len(wanted)]
        if got != wanted:
            for i in range(0, len(wanted), 3):
                if got[i:i + 3] != wanted[i:i + 3]:
                    sys.exit(f"differs at screen {x + i // 3},{y + ly}: {list(got[i:i + 3])} "
                             f"where the picture's pixel {i // 3 // factor},{sy} is {list(wanted[i:i + 3])}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "bounds":
        bounds(sys.argv[2:])
    elif len(sys.argv) == 7 and sys.argv[1] == "enlargement":
        sys.exit(enlargement(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])))
    else:
        sys.exit(__doc__)
