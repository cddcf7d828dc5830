#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qrtest {

// Work that a test runs in a process of its own, to kill it part way or to
// give it a small file system of its own, runs in a fresh start of the test
// program, never in a fork of it: a fork keeps only the thread that made it,
// so a lock that another thread of ours held at that moment would never be
// given back in the child. Started with --child-part NAME, the test program
// runs only the part registered under that name, and its answer is the
// program's exit code.
using ChildPartBody = int (*)(const std::vector<std::string>& args);

class ChildPart {
public:
    ChildPart(const char* name, ChildPartBody body);
};

// A part, defined at namespace level: QR_CHILD_PART(Name) { ...args...; return 0; }
#define QR_CHILD_PART(name)                                                                                            \
    int name##ChildPart(const std::vector<std::string>& args);                                                        \
    const ::qrtest::ChildPart name##ChildPartEntry(#name, name##ChildPart);                                           \
    int name##ChildPart(const std::vector<std::string>& args)

// A test fixture in a child part, set up (in the child's own folders) and
// torn down around the work as for a test: Child derives from the fixture,
// makes SetUp and TearDown public and defines an empty TestBody. 100 when
// it could not be set up.
template <class Child, class Work>
int InFixture(Work work)
{
    Child child;
    child.SetUp();
    const int code = ::testing::Test::HasFatalFailure() ? 100 : work(child);
    child.TearDown();
    return code;
}

// A small file system of the child's own: a tmpfs with the given options
// ("size=8k") over folder, in a mount namespace of its own, so that a disk
// fills up or refuses writes for real without touching the machine's.
struct SmallFileSystem {
    std::string folder;
    std::string options;
    bool readOnly = false;
};

// Starts the part in a fresh process of this program, with the test's
// environment; -1 when it could not start.
pid_t StartChildPart(const std::string& name, const std::vector<std::string>& args,
                     const SmallFileSystem* fileSystem = nullptr);

// The most memory the part held beyond what a start of the program that
// does nothing holds (a part named "Idle"), each in a fresh process; the
// part's exit code in *exitCode. Memory bounds are measured so: this
// process's own peak would hide growth below an earlier test's.
uint64_t ChildPartGrowth(const std::string& name, const std::vector<std::string>& args, int* exitCode);

// The most memory the part held beyond what the same part held when given
// leastArgs, each in a fresh process. A part that loads code of its own (an
// importer and the libraries it pulls in) is measured against itself doing
// the least: what that code takes in memory differs between machines and is
// no part of the growth. The exit code is the measured part's, or -1 when
// the least did not end with 0.
uint64_t ChildPartGrowthOver(const std::string& name, const std::vector<std::string>& args,
                             const std::vector<std::string>& leastArgs, int* exitCode);

// For the test program's main: the part its command line asks for.
struct ChildPartCall {
    std::string name; // empty: no part, the tests run
    std::vector<std::string> args;
    std::optional<SmallFileSystem> fileSystem;
};
ChildPartCall ChildPartAsked(int argc, char** argv);
// Mounts the part's file system, first thing (a mount namespace is taken by
// the thread that asks, and those it starts later); false where that is not
// allowed (not root).
bool MountForChildPart(const ChildPartCall& call);
int RunChildPart(const ChildPartCall& call);

} // namespace qrtest
