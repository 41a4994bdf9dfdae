// The scene and object wrappers.
#include "scripting_test_util.h"

namespace {
using namespace scripttest;
}  // namespace
