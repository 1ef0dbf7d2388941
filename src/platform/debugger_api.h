// Whether a debugger is attached to this process, asked of the system, and a
// stop in it. The answer is not cached here.
#ifndef ZELTO_PLATFORM_DEBUGGER_API_H
#define ZELTO_PLATFORM_DEBUGGER_API_H

namespace platform {

// Windows: on the NT family, IsDebuggerPresent looked up in kernel32.dll at
// run time (older systems have none and answer false). Linux: the TracerPid
// of /proc/self/status.
bool DebuggerAttached();

// Stops in the attached debugger; the process goes on when it resumes.
void BreakIntoDebugger();

// The TracerPid of a /proc/<pid>/status text; 0 when the line is missing.
long TracerPidFromStatus(const char* status);

}  // namespace platform

#endif
