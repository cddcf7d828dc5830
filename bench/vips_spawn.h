#pragma once

// Starting a comparison's outside program the way every benchmark does:
// with this program's environment, vips on one thread (the programs it is
// compared with use one).
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <vector>

extern char** environ;

namespace qrbench {

// The program args[0] (found on the path) started with args; its process
// id, or -1 when it could not be started.
inline pid_t SpawnOneThreaded(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("VIPS_CONCURRENCY=", 0) != 0)
            env.emplace_back(*e);
    env.emplace_back("VIPS_CONCURRENCY=1");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

} // namespace qrbench
