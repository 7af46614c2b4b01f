#pragma once

#include <functional>

// Runs the event loop until `done` holds or `timeout_ms` has passed; returns
// whether `done` held.
bool run_events_until(const std::function<bool()>& done, int timeout_ms = 10000);

// Runs the event loop for `ms` milliseconds.
void run_events_for(int ms);
