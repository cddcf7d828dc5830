/*
 * Reads a bound from an environment variable, keeping the usual value unless the text is a whole
 * decimal number from 0 to INT_MAX.
 */
#include "platform/time_bound.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

int BoundFromEnvironment(const char* variable, int usual)
{
    const char* text = std::getenv(variable);
    if (!text || !*text)
        return usual;
    // strtol only sets errno on overflow, so it is cleared first; a check on end refuses trailing
    // text such as "12ms".
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0 || value > INT_MAX)
        return usual;
    return int(value);
}
