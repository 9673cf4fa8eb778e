// What the Win32 face of the platform layer adds to platform.h: the console
// control handler that catch_stop_signals installs, open to the tests of the
// Windows build, which call it as the console would.
#ifndef MSGDECODE_RUNTIME_PLATFORM_WIN32_H_
#define MSGDECODE_RUNTIME_PLATFORM_WIN32_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace msgdecode {

// Takes Ctrl-C (CTRL_C_EVENT) and Ctrl-Break (CTRL_BREAK_EVENT), TRUE; any
// other event is left to the next handler, FALSE. The first one is noted
// (caught_stop_signal) and the blocked read or write of the thread that
// called catch_stop_signals is cancelled until that thread has seen the
// stop, for at most two seconds; a second one ends the process with
// STATUS_CONTROL_C_EXIT.
BOOL WINAPI on_console_control(DWORD event);

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_PLATFORM_WIN32_H_
