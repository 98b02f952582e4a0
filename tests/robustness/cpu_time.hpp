// The CPU time a running process has used, for tests that check a child is idle while it waits.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace radix_robustness {

// CPU time the process has used so far (user and system), from /proc.
std::chrono::milliseconds cpu_time_of(pid_t pid);

}  // namespace radix_robustness
