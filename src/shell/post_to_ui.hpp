#pragma once

#include <functional>

class QObject;

// Runs `action` on the UI thread once `delay_ms` milliseconds have passed
// (0: at the next turn of the event loop). Callable from any thread; never runs
// the action on the caller's thread. Actions run no earlier than due, those
// due at the same time in posting order, one at a time. Actions still pending
// when the window is gone are dropped.
void post_to_ui(int delay_ms, std::function<void()> action);

// Binds post_to_ui to the event loop of the calling (UI) thread for the
// lifetime of `owner`, normally the main window. When `owner` is destroyed,
// pending and later actions are dropped.
void attach_ui_queue(QObject* owner);
