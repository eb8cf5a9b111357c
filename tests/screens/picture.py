#!/usr/bin/env python3
"""Where the show's picture lies on screenshots of the whole screen.

    picture.py bounds SHOT.ppm ...
        prints X0 Y0 X1 Y1 (inclusive, top-left origin), the smallest
        rectangle holding every pixel that is not black on any of the shots,
        or "none" when all are black
    picture.py enlargement SMALL.ppm LARGE.ppm FACTOR X Y
        exits 0 when the FACTOR*w x FACTOR*h block of LARGE at X, Y is SMALL
        enlarged by pixel repetition, else prints the first difference
    picture.py linear SMALL.ppm LARGE.ppm X Y W H TOLERANCE
        exits 0 when the W x H block of LARGE at X, Y is SMALL scaled by
        linear filtering (pixel centres mapped back, clamped at the edges, as
        GL filters), every channel within TOLERANCE of the exact value
        computed here; every LARGE pixel outside the block must be black.
        Checks every fifth row, and every pixel of it, to stay quick.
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


def axis(i, source, target):
    centre = (i + 0.5) * source / target - 0.5
    centre = max(0.0, min(centre, source - 1.0))
    first = int(centre)
    return first, min(first + 1, source - 1), centre - first


def linear(small_path, large_path, x, y, width, height, tolerance):
    sw, sh, small = read_ppm(small_path)
    lw, lh, large = read_ppm(large_path)
    if x + width > lw or y + height > lh:
        sys.exit(f"a {width}x{height} block at {x},{y} does not fit {lw}x{lh}")
    columns = [axis(i, sw, width) for i in range(width)]
    worst = 0.0
    for ly in range(0, height, 5):
        y0, y1, fy = axis(ly, sh, height)
        top = small[y0 * sw * 3:(y0 + 1) * sw * 3]
        bottom = small[y1 * sw * 3:(y1 + 1) * sw * 3]
        row = large[((y + ly) * lw + x) * 3:((y + ly) * lw + x + width) * 3]
        for lx, (x0, x1, fx) in enumerate(columns):
            for c in range(3):
                upper = top[x0 * 3 + c] * (1 - fx) + top[x1 * 3 + c] * fx
                lower = bottom[x0 * 3 + c] * (1 - fx) + bottom[x1 * 3 + c] * fx
                exact = upper * (1 - fy) + lower * fy
                error = abs(row[lx * 3 + c] - exact)
                if error > tolerance:
                    sys.exit(f"differs at screen {x + lx},{y + ly} channel {c}: {row[lx * 3 + c]} where linear "
                             f"filtering gives {exact:.2f}")
                worst = max(worst, error)
    for ly in range(lh):
        line = large[ly * lw * 3:(ly + 1) * lw * 3]
        inside = y <= ly < y + height
        outside = line[:x * 3] + line[(x + width) * 3:] if inside else line
        if outside.strip(b"\0"):
            sys.exit(f"a pixel outside the picture is not black on screen row {ly}")
    print(f"worst difference {worst:.2f}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "bounds":
        bounds(sys.argv[2:])
    elif len(sys.argv) == 7 and sys.argv[1] == "enlargement":
        sys.exit(enlargement(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])))
    elif len(sys.argv) == 9 and sys.argv[1] == "linear":
        sys.exit(linear(sys.argv[2], sys.argv[3], *map(int, sys.argv[4:8]), float(sys.argv[8])))
    else:
        sys.exit(__doc__)
