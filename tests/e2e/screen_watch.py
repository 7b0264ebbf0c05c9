"""Answers questions about the X screen of $DISPLAY, one per line on stdin, for the window
checks (tests/e2e/window.test.mjs), from one connection kept open: a capture costs one
GetImage and no new process.

  hash [x y width height]      the MD5 of the screen's pixels, the rectangle left out
  coloured x y width height    how many of the rectangle's pixels are clearly saturated

Each answer is one line; "error <text>" when a question cannot be answered. Ends at the
end of stdin, or when the display goes away."""

import ctypes
import hashlib
import sys


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.c_void_p),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
        ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong),
        ("blue_mask", ctypes.c_ulong),
        ("obdata", ctypes.c_void_p),
        # The image's functions; only destroy_image (the second) is called.
        ("create_image", ctypes.c_void_p),
        ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)),
        ("get_pixel", ctypes.c_void_p),
        ("put_pixel", ctypes.c_void_p),
        ("sub_image", ctypes.c_void_p),
        ("add_pixel", ctypes.c_void_p),
    ]


ALL_PLANES = ctypes.c_ulong(-1 & 0xFFFFFFFFFFFFFFFF)
Z_PIXMAP = 2

xlib = ctypes.CDLL("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XGetImage.restype = ctypes.POINTER(XImage)
xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                           ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
xlib.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]


def channel(value, mask):
    shift = (mask & -mask).bit_length() - 1
    return (value & mask) >> shift


def main():
    display = xlib.XOpenDisplay(None)
    if not display:
        print("error cannot open the display", flush=True)
        return
    root = xlib.XDefaultRootWindow(display)
    width, height = xlib.XDisplayWidth(display, 0), xlib.XDisplayHeight(display, 0)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        image = xlib.XGetImage(display, root, 0, 0, width, height, ALL_PLANES, Z_PIXMAP)
        if not image:
            print("error no image", flush=True)
            continue
        try:
            print(answer(image.contents, words), flush=True)
        finally:
            image.contents.destroy_image(ctypes.cast(image, ctypes.c_void_p))


def answer(image, words):
    stride = image.bytes_per_line
    step = image.bits_per_pixel // 8
    pixels = ctypes.string_at(image.data, stride * image.height)
    rect = [int(word) for word in words[1:5]]
    if words[0] == "hash":
        if not rect:
            return hashlib.md5(pixels).hexdigest()
        x, y, w, h = rect
        rows = bytearray(pixels)
        blank = bytes(w * step)
        for row in range(y, min(y + h, image.height)):
            start = row * stride + x * step
            rows[start:start + w * step] = blank
        return hashlib.md5(rows).hexdigest()
    if words[0] == "coloured" and len(rect) == 4:
        x, y, w, h = rect
        order = "little" if image.byte_order == 0 else "big"
        masks = (image.red_mask, image.green_mask, image.blue_mask)
        count = 0
        for row in range(y, y + h):
            for column in range(x, x + w):
                at = row * stride + column * step
                value = int.from_bytes(pixels[at:at + step], order)
                levels = [channel(value, mask) for mask in masks]
                if max(levels) - min(levels) > 60:
                    count += 1
        return str(count)
    return "error unknown question " + " ".join(words)


if __name__ == "__main__":
    main()
