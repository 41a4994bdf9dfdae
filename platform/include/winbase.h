// Kernel services, one header per service group (platform/win32 implements them).
#pragma once

#include <windef.h>
#include <winerror.h>
#include <win32/kernel_errors.h>
#include <win32/kernel_sync.h>
#include <win32/kernel_process.h>
#include <win32/kernel_modules.h>
#include <win32/kernel_files.h>
#include <win32/kernel_time.h>
#include <win32/kernel_crt.h>
#include <win32/kernel_memory.h>
#include <win32/kernel_crash.h>
