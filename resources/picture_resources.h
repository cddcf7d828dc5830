#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Binary resources of the program (pictures kept as their file bytes), keyed
// by resource type and id.
// Bitmap resources shown by several windows: the cell of a browser item
// whose thumbnail is not made yet, and the picture of a sound (a sound
// file's thumbnail, a sound comment's mark).
enum : int { IDB_THUMBNAIL_PENDING = 1003, IDB_SOUND_FILE = 1018 };

namespace res {

// The bytes of resource (type, id); empty when there is none.
std::vector<uint8_t> BinaryResource(std::string_view type, uint32_t id);

} // namespace res
