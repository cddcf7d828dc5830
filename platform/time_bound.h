#pragma once

// A bound on how long the program waits for something outside it (another
// program's answer, a running copy, a busy importer) before it gives up: a
// time in milliseconds, or a number of tries. Each has its usual value for
// users and an environment variable QR_... that replaces it: tests set theirs
// to their own stuck limit, so that an answer that merely comes late on a
// crowded machine never decides a test's result. Each caller reads its bound
// once and documents the variable there. Anything but a whole number from 0
// (no wait, or no retry) leaves the usual value.
int BoundFromEnvironment(const char* variable, int usual);
