#pragma once

#include "shell/form.hpp"

#include <QWidget>

#include <memory>

// A complete form in a window that is shown off screen, with the UI queue
// attached to it, as the program has it once the notice was accepted.
struct FormFixture {
    FormFixture();
    Form form;
    std::unique_ptr<QWidget> window;
};

// Whether the form is idle: all four input controls enabled, no busy text.
bool is_idle(const Form& form);
