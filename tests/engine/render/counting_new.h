// A test executable that links counting_new.cpp replaces the global operator new with one that
// counts every allocation, so a test can show that a code path allocates nothing.
#pragma once

long AllocationCount();
