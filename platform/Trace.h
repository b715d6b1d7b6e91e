// Trace: the one trace facility of the program and of the H.323 stack.
//
// Every line carries the date and time, the level, the thread, a module word (such as "GK",
// "RAS", "H225", "STORE"), a tab and the message:
//   2026/12/15 02:43:54.123<TAB>3<TAB>ui<TAB>GK<TAB>registered with 127.0.0.1
// Levels: 1 errors, 2 warnings, 3 state changes, 4 protocol events, 5 and 6 details.
// Secrets (passwords, the store password, tokens) are never handed to it.
#pragma once

#include <sstream>
#include <string>
#include <string_view>

namespace qtrace {

/// Opens PATH as the trace file, truncating it unless APPEND; false when it cannot be opened.
bool Open(const std::string& path, bool append);
/// Detaches tracing from the file and closes it.
void Close();
/// True while a trace file is open.
bool IsOpen();
/// The path of the open trace file (empty when none).
std::string Path();
/// Sets the highest level written (0 writes nothing).
void SetLevel(int level);
/// The highest level written.
int Level();
/// Also copies every line to standard error (for the command-line tools).
void SetEcho(bool echo);
/// True when a line of LEVEL would be written somewhere; cheap enough for hot paths.
bool Enabled(int level);
/// Writes one line (see the header comment for its form).
void Write(int level, std::string_view module, std::string_view message);
/// Names the calling thread in trace lines (at most 15 characters are kept).
void SetThreadName(std::string_view name);

}  // namespace qtrace

/// QTRACE(3, "GK", "registered with " << host): builds the message only when the level is on.
#define QTRACE(level, module, expr)                                  \
  do {                                                               \
    if (::qtrace::Enabled(level)) {                                  \
      std::ostringstream qtrace_stream_;                             \
      qtrace_stream_ << expr;                                        \
      ::qtrace::Write((level), (module), qtrace_stream_.str());      \
    }                                                                \
  } while (0)
