// What every test process can ask of its environment.
#pragma once

#include <string>

namespace testenv {
// This process's private $LUMIVALE_HOME (a fresh temporary folder).
const std::string& Home();
// Path of the running test executable (to start itself as a child with
// LUMIVALE_TEST_CHILD=1 set, which keeps the parent's home).
const char* SelfPath();
}  // namespace testenv
