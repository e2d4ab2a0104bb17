#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "result.h"

namespace shell {

// Runs job on a new thread with the given stack size and name, and waits for
// it. Fails only when the thread cannot be created.
Status run_on_thread(size_t stack_size, const std::string& name, const std::function<void()>& job);

// Starts job on a new named thread with the default stack size and does not
// wait for it. Fails only when the thread cannot be created.
Status start_thread(const std::string& name, std::function<void()> job);

// Names the calling thread, as debuggers and crash dumps show it.
void set_thread_name(const std::string& name);

// The calling thread's name, as the system holds it (empty when unnamed).
std::string current_thread_name();

}  // namespace shell
