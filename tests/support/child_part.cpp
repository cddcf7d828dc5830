/*
 * Keeps a registry of named child parts and starts one by spawning this same program again, with a
 * command line that ChildPartAsked reads back in the child. StartChildPart writes --child-part
 * NAME, then optionally --small-fs with folder, options and ro or rw, then -- and the part's
 * arguments. The child's main parses that, mounts the file system if one was asked for, and
 * RunChildPart runs the registered body, whose return becomes the process exit code.
 */
#include "support/child_part.h"

#include "support/small_file_system.h"
#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <spawn.h>

extern char** environ;

namespace qrtest {

namespace {

constexpr char kPartFlag[] = "--child-part";
constexpr char kFileSystemFlag[] = "--small-fs";

// A function-local static is built on first call, so a ChildPart registered during static
// initialization in any file finds the map ready.
std::map<std::string, ChildPartBody>& Parts()
{
    static std::map<std::string, ChildPartBody> parts;
    return parts;
}

} // namespace

ChildPart::ChildPart(const char* name, ChildPartBody body)
{
    // A second part under an existing name aborts rather than silently keeping only one of the two
    // bodies.
    if (!Parts().emplace(name, body).second) {
        std::fprintf(stderr, "two child parts are named %s\n", name);
        std::abort();
    }
}

pid_t StartChildPart(const std::string& name, const std::vector<std::string>& args, const SmallFileSystem* fileSystem)
{
    // The running program itself, even when a build has replaced its file meanwhile.
    const std::string self = "/proc/self/exe";
    // The layout here must match what ChildPartAsked parses; the -- keeps part arguments from
    // being read as flags.
    std::vector<std::string> line{self, kPartFlag, name};
    if (fileSystem) {
        line.insert(line.end(),
                    {kFileSystemFlag, fileSystem->folder, fileSystem->options, fileSystem->readOnly ? "ro" : "rw"});
    }
    line.emplace_back("--");
    line.insert(line.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : line)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // Flushes every stdio buffer first, so what this process has already written comes out before
    // anything the child writes.
    std::fflush(nullptr);
    pid_t child = -1;
    if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return child;
}

namespace {
QR_CHILD_PART(Idle) { return args.empty() ? 0 : 1; }
} // namespace

namespace {
uint64_t GrowthOver(const std::string& leastName, const std::vector<std::string>& leastArgs, const std::string& name,
                    const std::vector<std::string>& args, int* exitCode)
{
    // Runs the baseline and the part one after the other, never together. For example, peaks of 30
    // MB for the part and 22 MB for the baseline give 8 MB. A part below its baseline gives 0
    // instead of wrapping around.
    const ChildEnd least = WaitForChild(StartChildPart(leastName, leastArgs));
    const ChildEnd part = WaitForChild(StartChildPart(name, args));
    if (exitCode)
        *exitCode = least.exitCode == 0 ? part.exitCode : -1;
    return part.peakBytes > least.peakBytes ? part.peakBytes - least.peakBytes : 0;
}
} // namespace

uint64_t ChildPartGrowth(const std::string& name, const std::vector<std::string>& args, int* exitCode)
{
    return GrowthOver("Idle", {}, name, args, exitCode);
}

uint64_t ChildPartGrowthOver(const std::string& name, const std::vector<std::string>& args,
                             const std::vector<std::string>& leastArgs, int* exitCode)
{
    return GrowthOver(name, leastArgs, name, args, exitCode);
}

ChildPartCall ChildPartAsked(int argc, char** argv)
{
    ChildPartCall call;
    if (argc < 3 || std::strcmp(argv[1], kPartFlag) != 0)
        return call;
    call.name = argv[2];
    int i = 3;
    // The file-system block is read only when all four of its words are present; otherwise parsing
    // goes straight on to -- and the arguments.
    if (i + 3 < argc && std::strcmp(argv[i], kFileSystemFlag) == 0) {
        call.fileSystem = SmallFileSystem{argv[i + 1], argv[i + 2], std::strcmp(argv[i + 3], "ro") == 0};
        i += 4;
    }
    if (i < argc && std::strcmp(argv[i], "--") == 0)
        ++i;
    for (; i < argc; ++i)
        call.args.emplace_back(argv[i]);
    return call;
}

bool MountForChildPart(const ChildPartCall& call)
{
    if (!call.fileSystem)
        return true;
    const SmallFileSystem& fs = *call.fileSystem;
    // The read-only remount is tried only after the mount succeeded and only when readOnly is set.
    return MountSmallFileSystem(fs.folder, fs.options.c_str()) && (!fs.readOnly || RemountReadOnly(fs.folder));
}

int RunChildPart(const ChildPartCall& call)
{
    const auto part = Parts().find(call.name);
    if (part == Parts().end()) {
        std::fprintf(stderr, "no child part is named %s\n", call.name.c_str());
        return 125;
    }
    return part->second(call.args);
}

} // namespace qrtest
