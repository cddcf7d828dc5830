#pragma once

#include "platform/types.h"

#include <cstdint>
#include <vector>

class CFile;

// Run-length BMP data (RLE8, RLE4) read from a file as the rows are wanted,
// so that neither the coded data nor the picture is ever held whole. Rows
// come in the order they are stored (the first is the bottom row unless the
// picture is stored top down), as palette indices at the data's depth.
// Pixels the data skip (a delta, an early end of a line or of the bitmap,
// data cut short) are index 0; runs and deltas that leave a line are cut at
// its right edge.
class CDibRunLengthRows {
public:
    // codedBytes from the file's position on hold the data.
    CDibRunLengthRows(CFile& file, uint64_t codedBytes, int bitCount, int width, int height);

    // The next stored row, (width x bits + 7) / 8 bytes of it.
    void NextRow(BYTE* out);

private:
    // Runs codes until the row being written is left or the data end.
    void DecodeRow();
    // Whether count more coded bytes stand in the window (refilled from the
    // file as needed); fewer only where the data end.
    bool Have(size_t count);
    void Put(int x, int index);

    CFile& m_file;
    uint64_t m_left;  // coded bytes not yet read from the file
    int m_bits, m_width, m_height;
    std::vector<BYTE> m_window;
    size_t m_at = 0, m_end = 0;
    std::vector<BYTE> m_row;  // the row m_y, as written so far
    int m_x = 0, m_y = 0;     // where the codes write
    int m_next = 0;           // the row NextRow gives next
    bool m_ended = false;
};
