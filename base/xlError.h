#pragma once
// Fatal errors and the error box of the readers.
#include <functional>
#include <stdexcept>
#include <string>

// Raised by xlFatalError: a stream that failed to open, seek, read or write, or a line transfer
// that has no converter. The application shows the text and keeps running.
class xlError_t : public std::runtime_error {
public:
    explicit xlError_t(const std::string& message) : std::runtime_error(message) {}
};

// Raises xlError_t carrying the message; never returns.
[[noreturn]] void xlFatalError(const char* message);

// Shows an error text to the user (the GUI shows a modal box captioned "エラー"). The default
// handler writes the text and a line feed to the standard error stream.
void xlShowError(const char* text);

using xlShowErrorHandler_t = std::function<void(const char* text)>;
// Replaces the handler of xlShowError; gives the previous one. An empty handler restores the
// default.
xlShowErrorHandler_t xlSetShowErrorHandler(xlShowErrorHandler_t handler);
