#pragma once

#include <functional>

#include <sys/types.h>

// The program's children are started one at a time, so that what a launch
// through the framework forks (the desktop's browser launcher) can be told
// from the program's own commands. The program ends only its own commands
// (ChildCommand, each with its process group); it never signals a process
// it finds among its children otherwise: one it inherited from the process
// that started it, or whatever a launch led to.
namespace ChildStarts {

// Runs `start`, which starts a command and gives its process id (or -1).
pid_t startCommand(const std::function<pid_t()>& start);

// Runs `start`, which forks processes that the program neither watches nor
// ends (the browser's launcher, which the framework never reaps): each one
// is reaped when it ends, so that none stays a zombie, and none is waited
// for at the program's end.
void startUnwatched(const std::function<void()>& start);

} // namespace ChildStarts
