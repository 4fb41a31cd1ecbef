/*
 * Fatal errors become xlError_t exceptions, while texts for the user go through one replaceable
 * handler shared by the whole process.
 */
#include "base/xlError.h"

#include <cstdio>
#include <utility>

namespace {
void WriteToStandardError(const char* text) {
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
}

xlShowErrorHandler_t& Handler() {
    static xlShowErrorHandler_t handler = WriteToStandardError;
    return handler;
}
} // namespace

void xlFatalError(const char* message) {
    throw xlError_t(message);
}

void xlShowError(const char* text) {
    Handler()(text);
}

xlShowErrorHandler_t xlSetShowErrorHandler(xlShowErrorHandler_t handler) {
    // Calling an empty std::function would throw std::bad_function_call, so the slot always holds
    // a callable.
    if (!handler)
        handler = WriteToStandardError;
    return std::exchange(Handler(), std::move(handler));
}
