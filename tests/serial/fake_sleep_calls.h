// A table of the Windows sleep calls that records each call instead of making
// it and takes no time, installed for its lifetime. One at a time.
#pragma once

#include <windows.h>
// windows.h first: the other Windows headers build on it.
#include <mmsystem.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "serial/system_sleep_win32.h"

namespace halvex::testing {

class FakeSleepCalls {
 public:
  FakeSleepCalls() {
    current_ = this;
    InstallSystemSleepCalls(&kTable);
  }
  ~FakeSleepCalls() {
    InstallSystemSleepCalls(nullptr);
    current_ = nullptr;
  }
  FakeSleepCalls(const FakeSleepCalls&) = delete;
  FakeSleepCalls& operator=(const FakeSleepCalls&) = delete;

  // What the fake Windows offers: a high-resolution timer (as from 1803 on),
  // a timer that can be set, and the answer to timeBeginPeriod.
  bool offers_timer = true;
  bool timer_sets = true;
  MMRESULT begin_period_result = TIMERR_NOERROR;

  // Every call, in order: "CreateWaitableTimerExW(flags 2)", "Sleep(18)", ...
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void Add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Timers are handed out as 0x7101, 0x7102, ...; the calls name them timer1, timer2, ...
  static constexpr uintptr_t kTimerBase = 0x7100;
  static std::string Name(HANDLE handle) {
    return "timer" + std::to_string(reinterpret_cast<uintptr_t>(handle) - kTimerBase);
  }

  static HANDLE WINAPI Create(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD flags, DWORD access) {
    bool can_wait =
        (access & (TIMER_MODIFY_STATE | SYNCHRONIZE)) == (TIMER_MODIFY_STATE | SYNCHRONIZE);
    current_->Add("CreateWaitableTimerExW(flags " + std::to_string(flags) +
                  (can_wait ? ")" : ", without the rights to set and wait)"));
    if (!current_->offers_timer) return nullptr;
    return reinterpret_cast<HANDLE>(kTimerBase + ++current_->timers_);
  }
  static BOOL WINAPI Set(HANDLE timer, const LARGE_INTEGER* due, LONG period, PTIMERAPCROUTINE,
                         LPVOID, BOOL) {
    current_->Add("SetWaitableTimer(" + Name(timer) + ", " + std::to_string(due->QuadPart) +
                  (period ? ", periodic)" : ")"));
    return current_->timer_sets;
  }
  static DWORD WINAPI Wait(HANDLE handle, DWORD ms) {
    current_->Add("WaitForSingleObject(" + Name(handle) + ", " +
                  (ms == INFINITE ? std::string("INFINITE") : std::to_string(ms)) + ")");
    return WAIT_OBJECT_0;
  }
  static BOOL WINAPI Close(HANDLE handle) {
    current_->Add("CloseHandle(" + Name(handle) + ")");
    return TRUE;
  }
  static MMRESULT WINAPI BeginPeriod(UINT ms) {
    current_->Add("timeBeginPeriod(" + std::to_string(ms) + ")");
    return current_->begin_period_result;
  }
  static MMRESULT WINAPI EndPeriod(UINT ms) {
    current_->Add("timeEndPeriod(" + std::to_string(ms) + ")");
    return TIMERR_NOERROR;
  }
  static void WINAPI Sleep(DWORD ms) { current_->Add("Sleep(" + std::to_string(ms) + ")"); }

  static constexpr SystemSleepCalls kTable = {Create,      Set,       Wait, Close,
                                              BeginPeriod, EndPeriod, Sleep};
  static inline FakeSleepCalls* current_ = nullptr;

  int timers_ = 0;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace halvex::testing
