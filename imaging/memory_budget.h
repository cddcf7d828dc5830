// The one memory budget of a picture: what a decoded picture, or a bitmap made
// of it, may take. Every reader and host checks a header against it before it
// allocates, and a picture past it is told as too large.
#pragma once

#include <cstdint>

// Half of the machine's memory, so that the program, the system and the
// picture's copies on their way still have room. SetPictureMemoryBudget
// replaces it (tests and fuzzers give a small one).
uint64_t PictureMemoryBudget();
void SetPictureMemoryBudget(uint64_t bytes);
