#include "platform/posix/HostScreen.h"

#include "platform/DebugLog.h"
#include "platform/posix/FileScreen.h"
#include "platform/posix/NativePixels.h"
#include "platform/posix/VirtualScreen.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const int32 MaxSide = 16384;

void SetDefault(HostScreenSetting* out)
{
    out->kind = HostScreenVirtual;
    out->path[0] = 0;
    out->width = 800;
    out->height = 480;
    out->depth = 16;
}

bool ParseNumber(const char** text, char end, int32* out)
{
    const char* p = *text;
    int32 value = 0;
    if (*p < '0' || *p > '9')
        return false;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > 1000000)
            return false;
        ++p;
    }
    if (*p != end)
        return false;
    *text = end == 0 ? p : p + 1;
    *out = value;
    return true;
}

bool ParseGeometry(const char* text, HostScreenSetting* out)
{
    int32 w = 0, h = 0, d = 0;
    if (!ParseNumber(&text, 'x', &w) || !ParseNumber(&text, 'x', &h) ||
        !ParseNumber(&text, 0, &d))
        return false;
    if (w < 1 || w > MaxSide || h < 1 || h > MaxSide || !IsSupportedScreenDepth(d))
        return false;
    out->width = w;
    out->height = h;
    out->depth = d;
    return true;
}

bool Parse(const char* text, HostScreenSetting* out)
{
    if (std::strcmp(text, "virtual") == 0)
        return true;
    if (std::strncmp(text, "virtual:", 8) == 0)
        return ParseGeometry(text + 8, out);
    if (std::strncmp(text, "file:", 5) == 0) {
        const char* path = text + 5;
        // The path may hold colons itself; the geometry follows the last one.
        const char* colon = std::strrchr(path, ':');
        if (colon == 0 || colon == path || colon - path >= HostScreenPathMax)
            return false;
        if (!ParseGeometry(colon + 1, out))
            return false;
        std::memcpy(out->path, path, colon - path);
        out->path[colon - path] = 0;
        out->kind = HostScreenFile;
        return true;
    }
    return false;
}

}  // namespace

bool ParseHostScreenSetting(const char* text, HostScreenSetting* out)
{
    SetDefault(out);
    if (text == 0 || *text == 0)
        return true;
    if (Parse(text, out))
        return true;
    SetDefault(out);
    return false;
}

bool HostScreen::ReadScanlines(const int32* rows, int32 count, uint8* out)
{
    const long rowBytes = NativeRowBytes(width, depth);
    for (int32 i = 0; i < count; ++i) {
        if (!ReadRows(rows[i], 1, out + rowBytes * i))
            return false;
    }
    return true;
}

HostScreen* HostScreen::Open(const char* text)
{
    return Open(text, 0, 0);
}

HostScreen* HostScreen::Open(const char* text, int32 width, int32 height)
{
    HostScreenSetting setting;
    if (!ParseHostScreenSetting(text, &setting))
        DebugLog(LogFailure, "VTS_SCREEN \"%s\" not understood, using virtual:800x480x16\n",
                 text);
    if (width > 0 && height > 0 && width <= MaxSide && height <= MaxSide) {
        setting.width = width;
        setting.height = height;
    }
    if (setting.kind == HostScreenFile)
        return new (std::nothrow)
            FileScreen(setting.path, setting.width, setting.height, setting.depth);
    return new (std::nothrow) VirtualScreen(setting.width, setting.height, setting.depth);
}
