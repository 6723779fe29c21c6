// Console diagnostics. Every message line starts with "Oxbel: ", is wrapped to 80 columns and
// goes to the standard error stream.
#pragma once

#include <string>

#include "common/MakeString.h"

namespace oxbel {

// The program-wide text builder of the main program and the configuration reader.
Make_String::Builder& programMessage();

// Prints "usage error: " + text and the usage text, then ends the process with exit code 1.
[[noreturn]] void usageError(const std::string& text);
// The help of --help: the synopsis, the options and the exit statuses, longer than the usage
// text that follows a usage error.
const char* helpText();
// Prints "fatal error: " + text, then ends the process with exit code 1.
[[noreturn]] void fatalError(const std::string& text);
// fatalError with "cannot open file '" + fileName + "'".
[[noreturn]] void fileOpenError(const std::string& fileName);
// Prints "error: " + text; the program goes on.
void errorMessage(const std::string& text);
// The text as the console shows it: every byte outside 32 to 126 as "\xNN" (two upper-case hex
// digits), so that names, image bytes and client text cannot move the cursor, ring the bell or
// switch the terminal's character set. Every console line passes through it.
std::string printable(const std::string& text);
// printable for a text of lines: every line as printable shows it, its line ends ("\n") kept.
std::string printableLines(const std::string& text);
// A count as a person writes it: "1 file", "0 files", "2 files".
std::string counted(long count, const std::string& noun);
// Breaks text into lines of at most width - 1 characters, each starting with prefix.
std::string wrapText(const std::string& prefix, const std::string& text, int width);

// Replaces "Oxbel: " as the start of every message line, for the other programs that share
// the server's code (the volume tool).
void setMessagePrefix(const char* prefix);
const char* currentMessagePrefix();
// Writes line and a newline to standard output as one whole line, even while other threads
// write to the console; line is printable already.
void writeConsoleLine(const std::string& line);

// Called just before a fatal error ends the process, so that nothing held in memory is lost.
// The serving loop sets it while a server exists.
void setFatalErrorHook(void (*hook)());

// Called before a usage or fatal error is printed, so that the terminal has its own settings
// back when the message appears. The program sets it to the console's own restore.
void setConsoleRestore(void (*restore)());

}  // namespace oxbel
