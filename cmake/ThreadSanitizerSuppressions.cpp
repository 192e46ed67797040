// Compiled into every program and test built on the framework under
// ThreadSanitizer. Once the display's server has gone and the program goes
// on without it, Xlib unlocks its display's lock, which it no longer holds,
// on its way out of the call that met the end. Xlib is not instrumented and
// the lock is its own; everything else stays reported.
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() { return "mutex:libX11.so.6\n"; }
