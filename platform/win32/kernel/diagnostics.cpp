// The sink for the platform's problem reports (see <lumivale/diagnostics.h>).
#include <lumivale/diagnostics.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace platform {

namespace {
// Constant-initialised: a sink set during another file's static start-up is kept.
std::atomic<DiagnosticSink> g_sink{nullptr};
}  // namespace

void SetDiagnosticSink(DiagnosticSink sink) { g_sink.store(sink); }

void ReportProblem(const char* fmt, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  std::string line = buffer;
  if (line.empty() || line.back() != '\n') line += '\n';
  if (DiagnosticSink sink = g_sink.load()) {
    sink(line.c_str());
  } else {
    std::fputs(line.c_str(), stderr);
  }
}

}  // namespace platform
