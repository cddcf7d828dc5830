#pragma once

// For parsers that read by path: the input written to a file of this process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

// What a run of the target left in the temporary folder, removed when it ends.
struct FuzzLeftovers {
    std::set<std::filesystem::path> paths;
    ~FuzzLeftovers()
    {
        std::error_code ec;
        for (const auto& p : paths)
            std::filesystem::remove_all(p, ec);
    }
};
inline std::filesystem::path RemovedAtExit(const std::filesystem::path& path)
{
    static FuzzLeftovers leftovers;
    leftovers.paths.insert(path);
    return path;
}

// The path of the file now holding the input, or empty when it could not be written.
inline std::string WriteInputFile(const char* name, const uint8_t* data, size_t size)
{
    static const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string path =
        RemovedAtExit(folder / (std::string(name) + "." + std::to_string(getpid()))).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return {};
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written ? path : std::string();
}
