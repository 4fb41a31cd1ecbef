#pragma once
// Root of the library's classes.
class xlObject_t {
public:
    virtual ~xlObject_t() = default;
};
