#include <csignal>

namespace {

// A parent that ignores SIGCHLD passes that on through exec (some systems
// keep the flag SA_NOCLDWAIT too), and the kernel then reaps each child the
// moment it ends: its process id, which is its process group's, would be free
// for another process while the program may still kill that group. At the
// default an ended child stays until the program reaps it. Done as the
// program loads, before any child is started.
bool keepEndedChildren()
{
    struct sigaction current {};
    if (sigaction(SIGCHLD, nullptr, &current) != 0
        || (current.sa_handler != SIG_IGN && (current.sa_flags & SA_NOCLDWAIT) == 0))
        return false;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    return sigaction(SIGCHLD, &fallback, nullptr) == 0;
}

[[maybe_unused]] const bool keepingEndedChildren = keepEndedChildren();

} // namespace
