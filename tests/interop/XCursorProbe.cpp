// Writes a screenshot of the X display's root window with the pointer drawn in, as the user
// sees it: the pointer's image (XFixes) blended over the picture at the pointer's position.
//
//   x_cursor_probe OUT.ppm
//
// Prints "cursor W H HOTX HOTY AT X Y" for the pointer it drew.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: x_cursor_probe OUT.ppm\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    const int width = attributes.width;
    const int height = attributes.height;
    XImage* image = XGetImage(display, root, 0, 0, width, height, AllPlanes, ZPixmap);
    XFixesCursorImage* cursor = XFixesGetCursorImage(display);
    if (image == nullptr || cursor == nullptr) {
        std::fprintf(stderr, "no picture or no cursor image\n");
        return 1;
    }
    std::vector<unsigned char> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            unsigned char* q = &rgb[(size_t(y) * width + x) * 3];
            q[0] = static_cast<unsigned char>(p >> 16);
            q[1] = static_cast<unsigned char>(p >> 8);
            q[2] = static_cast<unsigned char>(p);
        }
    }
    // The cursor's pixels are premultiplied ARGB in unsigned longs.
    const int left = cursor->x - cursor->xhot;
    const int top = cursor->y - cursor->yhot;
    for (int cy = 0; cy < cursor->height; ++cy) {
        for (int cx = 0; cx < cursor->width; ++cx) {
            const int x = left + cx;
            const int y = top + cy;
            if (x < 0 || y < 0 || x >= width || y >= height) {
                continue;
            }
            const unsigned long c = cursor->pixels[cy * cursor->width + cx];
            const unsigned alpha = (c >> 24) & 0xFF;
            unsigned char* q = &rgb[(size_t(y) * width + x) * 3];
            for (int i = 0; i < 3; ++i) {
                const unsigned component = (c >> (16 - 8 * i)) & 0xFF;
                q[i] = static_cast<unsigned char>(component + q[i] * (255 - alpha) / 255);
            }
        }
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        return 1;
    }
    std::fprintf(out, "P6\n%d %d\n255\n", width, height);
    std::fwrite(rgb.data(), 1, rgb.size(), out);
    std::fclose(out);
    std::printf("cursor %d %d %d %d AT %d %d\n", cursor->width, cursor->height, cursor->xhot,
                cursor->yhot, cursor->x, cursor->y);
    XFree(cursor);
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}
