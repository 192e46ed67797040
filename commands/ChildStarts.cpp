#include "commands/ChildStarts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::mutex starting;

// A process's parent from its /proc stat line, or 0. A process may end while
// it is read, and the read then fails (ESRCH): no stream, which would throw.
pid_t parentOf(const char* pid)
{
    const int file = ::open((std::string("/proc/") + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    char buffer[1024];
    std::string text;
    for (;;) {
        const ssize_t got = ::read(file, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0)
                text.clear();
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(file);
    // "pid (name) state ppid ...": the name may hold anything.
    const std::size_t name = text.rfind(')');
    char state = 0;
    long parent = 0;
    if (name == std::string::npos || name + 2 >= text.size()
        || std::sscanf(text.c_str() + name + 2, "%c %ld", &state, &parent) != 2)
        return 0;
    return static_cast<pid_t>(parent);
}

// This process's children, ended ones too.
std::set<pid_t> children()
{
    std::set<pid_t> found;
    DIR* folder = opendir("/proc");
    if (folder == nullptr)
        return found;
    const pid_t self = getpid();
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid > 0 && *end == '\0' && parentOf(entry->d_name) == self)
            found.insert(static_cast<pid_t>(pid));
    }
    closedir(folder);
    return found;
}

} // namespace

pid_t ChildStarts::startCommand(const std::function<pid_t()>& start)
{
    std::lock_guard<std::mutex> lock(starting);
    return start();
}

void ChildStarts::startUnwatched(const std::function<void()>& start)
{
    // No command starts meanwhile: a child that is new after `start` is one
    // it forked. A child inherited from the process that started the program
    // was there before, and is left alone.
    std::lock_guard<std::mutex> lock(starting);
    const std::set<pid_t> before = children();
    start();
    for (const pid_t pid : children())
        if (before.count(pid) == 0)
            std::thread([pid] {
                while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }).detach();
}
