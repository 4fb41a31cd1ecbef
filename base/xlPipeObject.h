#pragma once
// A node of a doubly linked ring; a new node is a ring of one.
#include "base/xlObject.h"

class xlPipeObject_t : public xlObject_t {
public:
    xlPipeObject_t* Next;
    xlPipeObject_t* Prev;

    xlPipeObject_t() : Next(this), Prev(this) {}
    xlPipeObject_t(const xlPipeObject_t&) = delete;
    xlPipeObject_t& operator=(const xlPipeObject_t&) = delete;
    ~xlPipeObject_t() override {
        Prev->Next = Next;
        Next->Prev = Prev;
    }
};
