// The Windows calls behind SystemSleepMs and SleepPrecision, as a table that
// tests replace to observe them. Windows builds only.
#pragma once

#include <windows.h>

namespace halvex {

struct SystemSleepCalls {
  HANDLE(WINAPI* create_waitable_timer_ex)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);
  BOOL(WINAPI* set_waitable_timer)
  (HANDLE, const LARGE_INTEGER*, LONG, PTIMERAPCROUTINE, LPVOID, BOOL);
  DWORD(WINAPI* wait_for_single_object)(HANDLE, DWORD);
  BOOL(WINAPI* close_handle)(HANDLE);
  UINT(WINAPI* time_begin_period)(UINT);  // winmm's; returns TIMERR_NOERROR (0) on success
  UINT(WINAPI* time_end_period)(UINT);
  void(WINAPI* sleep)(DWORD);
};

// Makes `calls` the table in use (nullptr: Windows' own). The caller keeps it
// alive while it is installed. Not thread-safe: install while no thread sleeps
// or holds a SleepPrecision.
void InstallSystemSleepCalls(const SystemSleepCalls* calls);

}  // namespace halvex
