// The Windows calls behind SystemSleepMs and SleepPrecision, as a table that
// tests replace to observe them. Windows builds only.
#pragma once

#include <windows.h>
// windows.h first: the other Windows headers build on it.
#include <mmsystem.h>

namespace halvex {

// Each with the type of the Windows function it stands for.
struct SystemSleepCalls {
  decltype(&CreateWaitableTimerExW) create_waitable_timer_ex;
  decltype(&SetWaitableTimer) set_waitable_timer;
  decltype(&WaitForSingleObject) wait_for_single_object;
  decltype(&CloseHandle) close_handle;
  decltype(&timeBeginPeriod) time_begin_period;  // TIMERR_NOERROR (0) on success
  decltype(&timeEndPeriod) time_end_period;
  decltype(&Sleep) sleep;
};

// Makes `calls` the table in use (nullptr: Windows' own). The caller keeps it
// alive while it is installed. Not thread-safe: install while no thread sleeps
// or holds a SleepPrecision.
void InstallSystemSleepCalls(const SystemSleepCalls* calls);

}  // namespace halvex
