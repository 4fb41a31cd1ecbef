#pragma once
// The image window's colour reduction without the window: count, choose, sort, select and map
// with the options dialog's default priorities and rate, each phase timed. Shared by the
// benchmarks that compare against it.
#include <chrono>
#include <memory>

#include "colour/xlCountColor.h"
#include "colour/xlReduceColor.h"
#include "colour/xlReduceColorChoose.h"
#include "colour/xlReduceColorSelect.h"
#include "image/PixelData.h"

namespace {

constexpr int DIFFUSE_POWER = 6; // the options dialog's default rate

struct Road {
    std::unique_ptr<PixelData_t> Result;
    int Colours = 0;
    double CountMs = 0, ChooseMs = 0, ReduceMs = 0;
};

double Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The image window's reduction, step for step, with its default priorities.
Road RunRoad(const PixelData_t& source, int colours, bool diffuse) {
    Road road;
    PixelData_t* src = const_cast<PixelData_t*>(&source);
    bool alpha = src->HasAlpha();
    auto dst = std::make_unique<PixelData_t>();
    dst->Create(src->Width, src->Height, colours > 16 ? PF_INDEX8 : PF_INDEX4,
                alpha ? CF_RGBA32 : CF_RGB24, colours > 16 ? 256 : 16);
    auto t = std::chrono::steady_clock::now();
    // The counter is given back once the palette is made: nothing after reads it.
    auto counter = std::make_unique<xlCountColor_t>();
    counter->Init(src->Width, src->Height, alpha);
    counter->AddImage(*src);
    road.CountMs = Since(t);

    t = std::chrono::steady_clock::now();
    std::unique_ptr<xlReduceColorChoose_t> chooser;
    if (alpha)
        chooser = std::make_unique<xlReduceColorChooseAlpha_t>();
    else
        chooser = std::make_unique<xlReduceColorChoose_t>();
    chooser->Choose(colours, counter.get());
    int n = chooser->BoxCount;
    chooser->MakeCLUT(dst->CLUT.get());
    chooser.reset();
    counter.reset();
    dst->CLUT->Sort(0, n);
    road.ChooseMs = Since(t);

    t = std::chrono::steady_clock::now();
    std::unique_ptr<xlReduceColorSelect_t> select;
    if (alpha)
        select = std::make_unique<xlReduceColorSelectAlpha_t>();
    else
        select = std::make_unique<xlReduceColorSelect_t>();
    std::unique_ptr<xlReduceColor_t> reducer;
    if (diffuse) {
        auto errorDiff = std::make_unique<xlReduceColorErrorDiff_t>();
        errorDiff->DiffusePower = DIFFUSE_POWER;
        reducer = std::move(errorDiff);
    } else {
        reducer = std::make_unique<xlReduceColor_t>();
    }
    reducer->Reduce(dst.get(), src, select.get(), n);
    road.ReduceMs = Since(t);
    road.Result = std::move(dst);
    road.Colours = n;
    return road;
}

} // namespace
