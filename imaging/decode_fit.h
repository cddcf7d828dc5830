// The size a reduced decode aims at: the picture fitted into the rectangle
// the caller asks for. Our readers and plug-ins (which link none of the
// program's libraries) share it, hence a header.
#pragma once

#include "imaging/plugin_api.h"

#include <algorithm>
#include <cstdint>

// The picture of width x height fitted into the rectangle with its aspect
// kept (kept at its size when it fits); false without a usable rectangle.
inline bool FitIntoRect(int64_t width, int64_t height, const QrDecodeRect* rect, int64_t* fitWidth, int64_t* fitHeight)
{
    if (!rect)
        return false;
    const int64_t bw = static_cast<int64_t>(rect->right) - rect->left;
    const int64_t bh = static_cast<int64_t>(rect->bottom) - rect->top;
    if (bw <= 0 || bh <= 0 || width <= 0 || height <= 0)
        return false;
    int64_t fw = width, fh = height;
    if (width > bw || height > bh) {
        // Both sides are below 2^31: the products fit.
        if (width * bh > height * bw) {
            fw = bw;
            fh = std::max<int64_t>(1, height * bw / width);
        } else {
            fh = bh;
            fw = std::max<int64_t>(1, width * bh / height);
        }
    }
    *fitWidth = fw;
    *fitHeight = fh;
    return true;
}
