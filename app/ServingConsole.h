// The console while serving: the keyboard, which ends the serving loop, and the termination
// signals, which end it the same way.
#pragma once

#include "link/LinkSettings.h"

namespace oxbel {

// Installs the SIGINT and SIGTERM handlers and, when standard input is a terminal, puts it into
// non-canonical, no-echo mode. The terminal is restored by leaveServingConsole, on every way
// out of the program (also a fatal error).
void enterServingConsole();  // also makes the console the links' stop source
void leaveServingConsole();

// True when a termination signal has arrived or a key is waiting on the terminal (the key is
// left unread). Looks at the terminal with one poll() that does not wait.
bool stopRequested();

// Descriptors that become readable when stopRequested may have turned true: the read end of the
// signal pipe, and standard input when it is a terminal (else -1). Waits that block in poll()
// include them so a key or a signal is noticed at once.
int signalFd();
int keyboardFd();

}  // namespace oxbel
