#pragma once

// Linux only: what became of processes that a stand-in program started.

#include <filesystem>
#include <vector>

// Whether the process with id `pid` is still running; a zombie has ended and
// only waits to be reaped by whoever adopted it.
bool process_runs(long pid);

// The process ids written into `file`, separated by blanks; empty while the
// file is not there. A stand-in writes them under another name and renames
// the file into place, so that it is never read half written.
std::vector<long> read_pids(const std::filesystem::path& file);

// Those of `pids` that still run once `timeout_ms` has passed, waiting (with
// the event loop running) until none does. They are killed before the
// function returns, so that a failing test leaves nothing behind.
std::vector<long> left_running(const std::vector<long>& pids, int timeout_ms = 10000);
