#pragma once
// Waiting for the background loader in tests that start reads one after another.

#include <chrono>
#include <thread>

#include "base/services.h"

// True once the block is read and the loader has cleared its flags again: only then may the next read be
// started, as the frame path does (the loader clears pending and armed a moment after raising loaded).
inline bool waitForLoadedBlock() {
  const auto idleAndDone = [] { return isLoadDone() && !isLoadPending() && !isLoadArmed(); };
  for (int i = 0; i < 3000 && !idleAndDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return idleAndDone();
}
