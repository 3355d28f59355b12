// Precise sleeps on Windows. A high-resolution waitable timer (Windows 10
// 1803 on) wakes its waiting thread within about a millisecond and leaves the
// rest of the system alone; where there is none, timeBeginPeriod(1) makes the
// whole system tick every millisecond until timeEndPeriod, and Sleep follows.
#include <windows.h>
// windows.h first: the other Windows headers build on it.
#include <mmsystem.h>

#include "serial/system_sleep.h"
#include "serial/system_sleep_win32.h"

namespace halvex {
namespace {

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION; Debian's mingw-w64 headers lack it.
constexpr DWORD kHighResolutionTimer = 0x00000002;
constexpr UINT kTimerPeriodMs = 1;
// A waitable timer's due time counts 100 ns; a negative one is relative.
constexpr LONGLONG kDueTicksPerMs = 10000;

using PeriodCall = decltype(&timeBeginPeriod);

// winmm.dll from System32 alone, loaded on first use: a static import would
// load a winmm.dll that lies beside the program in its place. Its functions
// are declared (mmsystem.h) but never linked.
PeriodCall WinmmPeriodCall(const char* name) {
  static HMODULE winmm = LoadLibraryExW(L"winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!winmm) return nullptr;
  // Through void (*)(): GetProcAddress's type says nothing of the real one.
  return reinterpret_cast<PeriodCall>(reinterpret_cast<void (*)()>(GetProcAddress(winmm, name)));
}

MMRESULT WINAPI TimeBeginPeriod(UINT period) {
  PeriodCall call = WinmmPeriodCall("timeBeginPeriod");
  return call ? call(period) : TIMERR_NOCANDO;
}

MMRESULT WINAPI TimeEndPeriod(UINT period) {
  PeriodCall call = WinmmPeriodCall("timeEndPeriod");
  return call ? call(period) : TIMERR_NOCANDO;
}

const SystemSleepCalls kWindowsCalls = {
    CreateWaitableTimerExW,
    SetWaitableTimer,
    WaitForSingleObject,
    CloseHandle,
    TimeBeginPeriod,
    TimeEndPeriod,
    Sleep,
};

const SystemSleepCalls* g_calls = &kWindowsCalls;

// The timer of the innermost SleepPrecision on this thread. A timer serves
// one waiting thread: every run's thread has its own.
thread_local HANDLE t_timer = nullptr;

}  // namespace

void InstallSystemSleepCalls(const SystemSleepCalls* calls) {
  g_calls = calls ? calls : &kWindowsCalls;
}

void SystemSleepMs(uint32_t ms) {
  if (t_timer) {
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(ms) * kDueTicksPerMs;
    if (g_calls->set_waitable_timer(t_timer, &due, 0, nullptr, nullptr, FALSE) &&
        g_calls->wait_for_single_object(t_timer, INFINITE) == WAIT_OBJECT_0) {
      return;
    }
  }
  g_calls->sleep(ms);
}

SleepPrecision::SleepPrecision() : outer_timer_(t_timer) {
  timer_ = g_calls->create_waitable_timer_ex(nullptr, nullptr, kHighResolutionTimer,
                                             TIMER_MODIFY_STATE | SYNCHRONIZE);
  if (timer_) {
    t_timer = timer_;
    return;
  }
  period_raised_ = g_calls->time_begin_period(kTimerPeriodMs) == TIMERR_NOERROR;
}

SleepPrecision::~SleepPrecision() {
  if (timer_) {
    t_timer = outer_timer_;
    g_calls->close_handle(timer_);
  }
  if (period_raised_) g_calls->time_end_period(kTimerPeriodMs);
}

}  // namespace halvex
