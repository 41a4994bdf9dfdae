// Problems the platform layer finds in the user's files and folders (a registry file with
// lines it cannot read, a runtime folder it refuses) and reports to the program's log.
//
// The platform cannot reach the log itself (it sits below it): the program's log installs a
// sink; until one is installed, lines go to standard error.
#pragma once

namespace platform {

// `line` ends with "\n". A null sink goes back to standard error.
using DiagnosticSink = void (*)(const char* line);
void SetDiagnosticSink(DiagnosticSink sink);

// Hands one line (a "\n" is added when missing) to the sink.
void ReportProblem(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
