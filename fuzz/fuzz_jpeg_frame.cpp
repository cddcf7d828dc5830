// The marker walk that lists JPEG pictures, from untrusted bytes: it must
// answer as libjpeg's header read answers (the same size or the same
// refusal, the same density), whole and read through small windows.
#include "fuzz/jpeg_header_answer.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    const std::optional<JpegHeaderAnswer> expected = LibjpegHeaderAnswer(bytes);
    for (size_t window : {SIZE_MAX, size_t(1), size_t(5), size_t(1024)})
        if (WalkHeaderAnswer(bytes, 1, window) != expected)
            __builtin_trap();
    if (expected && WalkHeaderAnswer(bytes, 8) != LibjpegHeaderAnswer(bytes, 8))
        __builtin_trap();
    return 0;
}
