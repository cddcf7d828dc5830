"""The half of scripts/check-decode that asks the reference decoders.

Arguments: the folder, the folder of the program's decodes (decoded.tsv, a
line a file: path, load code, width, height, PPM name) and a scratch folder.
"""
import os
import resource
import subprocess
import sys
from collections import Counter, defaultdict

from PIL import Image, ImageChops

# The references take at most this much: a file declaring a huge picture
# is left to them to refuse, not to take the machine's memory.
Image.MAX_IMAGE_PIXELS = 300_000_000
resource.setrlimit(resource.RLIMIT_AS, (8 << 30, 8 << 30))

folder, decoded, scratch = sys.argv[1:4]

# The program's load codes.
CODES = {-11000: "out of memory", -11001: "file error", -11004: "unreadable (-11004)",
         -11005: "other error", -11006: "Image is too large.", 1: "not made true colour"}


def kind_of(path):
    ext = os.path.splitext(path)[1].lower()
    return {".jpg": "JPEG", ".jpeg": "JPEG", ".jpe": "JPEG", ".png": "PNG", ".gif": "GIF", ".bmp": "BMP",
            ".tif": "TIFF", ".tiff": "TIFF"}[ext]


def over_white(image, premultiplied=False):
    """The picture as the program shows it: 8-bit RGB, transparency over white."""
    if image.mode in ("I;16", "I;16B", "I;16L", "I"):
        # 16-bit samples to 8 as the program takes them: the high byte.
        image = image.point(lambda v: v / 256).convert("L")
    if image.mode in ("LA", "PA", "RGBA", "La", "RGBa") or "transparency" in image.info:
        if premultiplied:
            # Associated alpha, as libtiff's RGBA reader gives it: colour + (255 - alpha).
            r, g, b, a = (image if image.mode == "RGBa" else image.convert("RGBA")).split()
            inverse = a.point(lambda v: 255 - v)
            return Image.merge("RGB", [ImageChops.add(c, inverse) for c in (r, g, b)])
        rgba = image.convert("RGBA")
        white = Image.new("RGBA", rgba.size, (255, 255, 255, 255))
        return Image.alpha_composite(white, rgba).convert("RGB")
    return image.convert("RGB")


def pillow(path):
    image = Image.open(path)
    image.seek(0)
    image.load()
    return over_white(image), "Pillow"


def libtiff(path):
    # libtiff's own RGBA reader, the first directory, premultiplied colour.
    out = os.path.join(scratch, "ref.tif")
    subprocess.run(["tiff2rgba", "-c", "none", path, out], check=True, capture_output=True, timeout=600)
    image = Image.open(out)
    image.load()
    return over_white(image, premultiplied=True), "tiff2rgba"


def vips(path):
    # Copied as it decodes, alpha and all, and laid over white here: vips's
    # flatten takes the last band for alpha even where there is none, so a
    # plain RGB picture came out blended with its own blue.
    out = os.path.join(scratch, "ref.png")
    subprocess.run(["vips", "copy", path + "[n=1]" if kind_of(path) in ("GIF",) else path, out],
                   check=True, capture_output=True, timeout=600)
    image = Image.open(out)
    image.load()
    return over_white(image), "vips"


def decoders(path):
    return [libtiff, pillow, vips] if kind_of(path) == "TIFF" else [pillow, vips]


def reference(path):
    """The first reference decoder that opens the file: its picture and its name, or None and why not."""
    reasons = []
    for decoder in decoders(path):
        try:
            return decoder(path)
        except Exception as e:  # a reference that cannot open it
            reasons.append(f"{decoder.__name__}: {str(e).strip().splitlines()[-1] if str(e).strip() else type(e).__name__}")
    return None, "; ".join(reasons)


def not_read_here(path):
    """Kinds the program does not read, by what the file is; None for those it does."""
    if kind_of(path) == "BMP":
        with open(path, "rb") as f:
            # The OS/2 bitmap array holds several pictures; the BMP reader takes one picture's file.
            return "OS/2 bitmap array" if f.read(2) == b"BA" else None
    if kind_of(path) != "TIFF":
        return None
    try:
        info = subprocess.run(["tiffinfo", path], capture_output=True, text=True, timeout=60).stdout.lower()
    except Exception:
        return None
    if "sample format: ieee floating point" in info or "sample format: signed integer" in info:
        return "TIFF of floating-point or signed samples"
    for coding in ("jpeg xl", "webp", "zstd", "lerc", "jbig", "lzma"):
        if f"compression scheme: {coding}" in info:
            return f"TIFF coded in {coding.upper()}"
    return None


lines = [l.rstrip("\n").split("\t") for l in open(os.path.join(decoded, "decoded.tsv"), encoding="utf-8")]
counts = defaultdict(Counter)
reasons = Counter()
failing = 0
for rel, code, width, height, ppm in lines:
    path = os.path.join(folder, rel)
    kind = kind_of(rel)
    counts[kind]["files"] += 1
    code = int(code)
    ref, by = reference(path)
    if ref is None:
        counts[kind]["references refuse"] += 1
        if code == 0:
            counts[kind]["opened here, no reference opens"] += 1
        continue
    if code != 0:
        why = CODES.get(code, f"code {code}")
        unread = not_read_here(path)
        if unread:
            counts[kind]["refused, not read here"] += 1
            reasons[f"{kind}: not read here: {unread}"] += 1
            print(f"REFUSED {rel}: {why} (not read here: {unread}; {by} opens it)")
        else:
            counts[kind]["refused"] += 1
            reasons[f"{kind}: refused: {why}"] += 1
            failing += 1
            print(f"REFUSED {rel}: {why} ({by} opens it, {ref.size[0]} x {ref.size[1]})")
        continue
    ours = Image.open(os.path.join(decoded, ppm))
    if ours.size != ref.size:
        counts[kind]["differ"] += 1
        reasons[f"{kind}: another size"] += 1
        failing += 1
        print(f"DIFFERS {rel}: {ours.size[0]} x {ours.size[1]} here, {ref.size[0]} x {ref.size[1]} by {by}")
        continue
    most = max(high for _, high in ImageChops.difference(ours, ref).getextrema())
    allowed = 0 if kind == "JPEG" else 1
    if most > allowed:
        # The references disagree among themselves where another shows the
        # program's pixels: told apart, not counted as a fault.
        agreeing = None
        tried = [d for d in decoders(path) if d.__name__ in (by.lower(), {"tiff2rgba": "libtiff"}.get(by))]
        for decoder in decoders(path)[decoders(path).index(tried[0]) + 1:]:
            try:
                other, name = decoder(path)
            except Exception:
                continue
            if other.size == ours.size and max(h for _, h in ImageChops.difference(ours, other).getextrema()) <= allowed:
                agreeing = name
                break
        if agreeing:
            counts[kind]["same as another reference"] += 1
            reasons[f"{kind}: references disagree"] += 1
            print(f"DISAGREE {rel}: {by} shows other pixels (up to {most} levels), {agreeing} shows the program's")
            continue
        diff = ImageChops.difference(ours, ref).convert("L").point(lambda v: 255 if v > allowed else 0)
        box = diff.getbbox()
        share = sum(diff.histogram()[255:]) / (ours.size[0] * ours.size[1])
        counts[kind]["differ"] += 1
        reasons[f"{kind}: other pixels"] += 1
        failing += 1
        print(f"DIFFERS {rel}: up to {most} levels from {by} in {share:.1%} of the pixels (within {box})")
        continue
    counts[kind]["same"] += 1

for kind in sorted(counts):
    c = counts[kind]
    print(f"SUMMARY {kind}: " + ", ".join(f"{c[k]} {k}" for k in
          ("files", "same", "same as another reference", "differ", "refused", "refused, not read here", "references refuse",
           "opened here, no reference opens") if c[k] or k == "files"))
for reason, n in reasons.most_common():
    print(f"REASON {n} x {reason}")
sys.exit(1 if failing else 0)
