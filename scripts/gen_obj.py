#!/usr/bin/env python3
"""Writes a large, deterministic Wavefront OBJ file and its material library.

Several objects, each a grid of quads and triangle pairs with positions,
normals and texture coordinates, in bands of different materials. Absolute
("v/t/n"), relative ("-1/-1/-1") and "v//n" index forms alternate between
objects. The layout is the same as test/formats/obj/ObjGenerator.h, which the
tests and the import benchmark use, byte for byte.

    scripts/gen_obj.py OUT.obj [--objects 8] [--cells 270 270] [--materials 5] [--band-rows 30]

The library is written next to OUT.obj with the extension ".mtl". The counts
of what was written are printed at the end.
"""

import argparse
import os
import sys


def fixed(micro):
    """Fixed-point decimal with six fraction digits."""
    sign = "-" if micro < 0 else ""
    micro = abs(micro)
    return "%s%d.%06d" % (sign, micro // 1000000, micro % 1000000)


def height(obj, i, j):
    a = (i * 7 + j * 13 + obj * 31) % 200 - 100
    b = (i * j + obj) % 50
    return a * 1000 + b * 250


def material_library(materials):
    out = ["# generated material library\n"]
    for m in range(materials):
        r, g, b = (m * 37) % 100, (m * 59) % 100, (m * 83) % 100
        out.append("newmtl mat_%d\n" % m)
        out.append("Ka 0.05 0.05 0.05\n")
        out.append("Kd 0.%02d 0.%02d 0.%02d\n" % (r, g, b))
        out.append("Ks 0.2 0.2 0.2\nNs %d\nd 1\nillum 2\n" % (10 + m))
        out.append("map_Kd texture_%d.png\n\n" % m)
    return "".join(out)


def generate(out, mtl_name, objects, cells_x, cells_y, materials, band_rows):
    stats = dict(vertices=0, faces=0, triangles=0, quads=0, corners=0, objects=0, meshes=0)
    write = out.write
    write("# generated OBJ file\nmtllib %s\n" % mtl_name)
    nx, ny = cells_x + 1, cells_y + 1
    for obj in range(objects):
        write("o part_%d\n" % obj)
        stats["objects"] += 1
        base = stats["vertices"]
        lines = []
        for j in range(ny):
            for i in range(nx):
                lines.append("v %s %s %s\nvn %s %s %s\nvt %s %s\n" % (
                    fixed(obj * 3000000 + i * 10000), fixed(height(obj, i, j)), fixed(j * 10000),
                    fixed((i % 7 - 3) * 100000), fixed(900000), fixed((j % 5 - 2) * 100000),
                    fixed(i * 1000000 // cells_x), fixed(j * 1000000 // cells_y)))
            write("".join(lines))
            lines = []
        stats["vertices"] += nx * ny

        form = obj % 3
        count = nx * ny

        def corner(i, j):
            local = j * nx + i
            stats["corners"] += 1
            if form == 1:
                r = local - count
                return " %d/%d/%d" % (r, r, r)
            a = base + local + 1
            return " %d/%d/%d" % (a, a, a) if form == 0 else " %d//%d" % (a, a)

        last = None
        for j in range(cells_y):
            material = (obj + j // band_rows) % materials
            if material != last:
                lines.append("usemtl mat_%d\n" % material)
                last = material
                stats["meshes"] += 1
            for i in range(cells_x):
                if (i + j) % 3 == 0:
                    lines.append("f" + corner(i, j) + corner(i + 1, j) + corner(i + 1, j + 1) + "\n")
                    lines.append("f" + corner(i, j) + corner(i + 1, j + 1) + corner(i, j + 1) + "\n")
                    stats["triangles"] += 2
                    stats["faces"] += 2
                else:
                    lines.append("f" + corner(i, j) + corner(i + 1, j) + corner(i + 1, j + 1) +
                                 corner(i, j + 1) + "\n")
                    stats["quads"] += 1
                    stats["faces"] += 1
            write("".join(lines))
            lines = []
    return stats


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", help="the .obj file to write")
    parser.add_argument("--objects", type=int, default=8)
    parser.add_argument("--cells", type=int, nargs=2, default=[270, 270], metavar=("X", "Y"),
                        help="grid cells per object")
    parser.add_argument("--materials", type=int, default=5)
    parser.add_argument("--band-rows", type=int, default=30, help="rows of cells per material band")
    args = parser.parse_args()
    if args.objects < 1 or min(args.cells) < 1 or args.materials < 1 or args.band_rows < 1:
        parser.error("counts must be positive")

    mtl_path = os.path.splitext(args.output)[0] + ".mtl"
    with open(mtl_path, "w", newline="\n") as f:
        f.write(material_library(args.materials))
    with open(args.output, "w", newline="\n") as f:
        stats = generate(f, os.path.basename(mtl_path), args.objects, args.cells[0], args.cells[1],
                         args.materials, args.band_rows)
    size = os.path.getsize(args.output)
    print("%s: %d bytes, %d objects, %d meshes, %d vertices, %d faces (%d triangles, %d quads), %d corners"
          % (args.output, size, stats["objects"], stats["meshes"], stats["vertices"], stats["faces"],
             stats["triangles"], stats["quads"], stats["corners"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
