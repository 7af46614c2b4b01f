#pragma once
// How much memory the C library keeps for reuse once a job has freed it.

// glibc gives threads that allocate at once pools of their own, up to eight
// per core, and keeps what each pool once held for its next use. Every job
// runs on threads of its own, so over a long day of jobs the window came to
// hold tens of MB in pools that were only ever partly used again. One pool
// per core (two at least) keeps the window's size flat. Call it first in
// main(), before any thread starts; elsewhere it does nothing.
void bound_heap_pools();
