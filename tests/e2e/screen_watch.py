"""Answers questions about the X screen of $DISPLAY, one per line on stdin, for the window
checks (tests/e2e/window.test.mjs), from one connection kept open: a capture costs one
read of the screen into shared memory, and no new process.

  hash [x y width height]      a digest of the screen's pixels, the rectangle left out
  coloured x y width height [red|green|blue]
                               how many of the rectangle's pixels are clearly saturated
                               (of those, the ones whose strongest channel is the one named)
  vivid x y width height       how many of the rectangle's pixels are in a full colour: an
                               enabled button's, not the one a disabled button fades to
  mean x y width height        the mean of the rectangle's channels, 0 to 255: how light it is

Each answer is one line; "error <text>" when a question cannot be answered. Ends at the
end of stdin, or when the display goes away."""

import ctypes
import sys
import zlib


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


class ShmSegment(ctypes.Structure):
    _fields_ = [("shmseg", ctypes.c_ulong), ("shmid", ctypes.c_int), ("shmaddr", ctypes.c_void_p), ("readOnly", ctypes.c_int)]


ALL_PLANES = ctypes.c_ulong(0xFFFFFFFFFFFFFFFF)
Z_PIXMAP = 2
IPC_PRIVATE, IPC_CREAT, IPC_RMID = 0, 0o1000, 0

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
xlib.XDefaultVisual.restype = ctypes.c_void_p
xlib.XDefaultVisual.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XDefaultDepth.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
libc = ctypes.CDLL(None, use_errno=True)
libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
libc.shmat.restype = ctypes.c_void_p
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
libc.shmctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]


class Screen:
    """The root window's pixels, read into shared memory (MIT-SHM: no copy through the
    socket) where the server offers it, else through GetImage."""

    def __init__(self, display):
        self.display = display
        self.root = xlib.XDefaultRootWindow(display)
        self.width, self.height = xlib.XDisplayWidth(display, 0), xlib.XDisplayHeight(display, 0)
        self.shared = self.attach_shared_image()

    def attach_shared_image(self):
        try:
            xext = ctypes.CDLL("libXext.so.6")
        except OSError:
            return None
        xext.XShmQueryExtension.argtypes = [ctypes.c_void_p]
        if not xext.XShmQueryExtension(self.display):
            return None
        xext.XShmCreateImage.restype = ctypes.POINTER(XImage)
        xext.XShmCreateImage.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_void_p,
                                         ctypes.POINTER(ShmSegment), ctypes.c_uint, ctypes.c_uint]
        xext.XShmAttach.argtypes = [ctypes.c_void_p, ctypes.POINTER(ShmSegment)]
        xext.XShmGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XImage), ctypes.c_int, ctypes.c_int,
                                      ctypes.c_ulong]
        self.segment = ShmSegment()
        image = xext.XShmCreateImage(self.display, xlib.XDefaultVisual(self.display, 0), xlib.XDefaultDepth(self.display, 0),
                                     Z_PIXMAP, None, ctypes.byref(self.segment), self.width, self.height)
        if not image:
            return None
        size = image.contents.bytes_per_line * image.contents.height
        self.segment.shmid = libc.shmget(IPC_PRIVATE, size, IPC_CREAT | 0o600)
        if self.segment.shmid < 0:
            return None
        self.segment.shmaddr = libc.shmat(self.segment.shmid, None, 0)
        image.contents.data = self.segment.shmaddr
        self.segment.readOnly = 0
        attached = xext.XShmAttach(self.display, ctypes.byref(self.segment))
        xlib.XSync(self.display, 0)
        # Removed now, the segment goes when both sides have let go of it.
        libc.shmctl(self.segment.shmid, IPC_RMID, None)
        if not attached:
            return None
        self.xext = xext
        return image

    def capture(self):
        """The image and its pixels (valid until the next capture)."""
        if self.shared:
            if not self.xext.XShmGetImage(self.display, self.root, self.shared, 0, 0, ALL_PLANES):
                return None, None
            image = self.shared.contents
            return image, (ctypes.c_char * (image.bytes_per_line * image.height)).from_address(image.data)
        image = xlib.XGetImage(self.display, self.root, 0, 0, self.width, self.height, ALL_PLANES, Z_PIXMAP)
        if not image:
            return None, None
        try:
            return image.contents, ctypes.string_at(image.contents.data, image.contents.bytes_per_line * self.height)
        finally:
            image.contents.destroy_image(ctypes.cast(image, ctypes.c_void_p))


def rect_levels(image, pixels, rect):
    """The red, green and blue levels of each pixel of the rectangle (x, y, width, height)."""
    x, y, w, h = rect
    stride = image.bytes_per_line
    step = image.bits_per_pixel // 8
    order = "little" if image.byte_order == 0 else "big"
    fields = [(mask, (mask & -mask).bit_length() - 1) for mask in (image.red_mask, image.green_mask, image.blue_mask)]
    for row in range(y, y + h):
        for column in range(x, x + w):
            at = row * stride + column * step
            value = int.from_bytes(pixels[at:at + step], order)
            yield [(value & mask) >> shift for mask, shift in fields]


def main():
    display = xlib.XOpenDisplay(None)
    if not display:
        print("error cannot open the display", flush=True)
        return
    screen = Screen(display)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        image, pixels = screen.capture()
        print(answer(image, pixels, words) if image else "error no image", flush=True)


def answer(image, pixels, words):
    stride = image.bytes_per_line
    step = image.bits_per_pixel // 8
    rect = [int(word) for word in words[1:5]]
    if words[0] == "hash":
        # A CRC of the pixels and of the rectangle's place: two different screens share one
        # by a chance of one in four billion.
        if not rect:
            return "%08x" % zlib.crc32(pixels)
        x, y, w, h = rect
        rows = bytearray(pixels)
        blank = bytes(w * step)
        for row in range(y, min(y + h, image.height)):
            start = row * stride + x * step
            rows[start:start + w * step] = blank
        return "%08x %s" % (zlib.crc32(rows), " ".join(words[1:5]))
    coloured = words[0] == "coloured" and len(words) <= 6
    if (coloured or words[0] == "vivid" and len(words) == 5) and len(rect) == 4:
        hues = {"red": 0, "green": 1, "blue": 2}
        if len(words) == 6 and words[5] not in hues:
            return "error unknown hue " + words[5]
        hue = hues[words[5]] if len(words) == 6 else None
        # Half opacity over a light page narrows the spread of a button's blue from about
        # 200 to 100: "vivid" asks for more than that.
        spread = 60 if coloured else 150
        count = sum(1 for levels in rect_levels(image, pixels, rect)
                    if max(levels) - min(levels) > spread and (hue is None or levels[hue] == max(levels)))
        return str(count)
    if words[0] == "mean" and len(words) == 5 and len(rect) == 4:
        total = sum(sum(levels) for levels in rect_levels(image, pixels, rect))
        return str(round(total / (3 * rect[2] * rect[3])))
    return "error unknown question " + " ".join(words)


if __name__ == "__main__":
    main()
