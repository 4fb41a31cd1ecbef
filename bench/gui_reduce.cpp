// The image window's reduction to 256 colours of the 2048 x 2048 photograph, progress window and
// event handling included, beside the colour library's road alone with the same settings.
//
//   bench_gui_reduce [--image=FILE.bmp] [benchmark options]
//
// Runs under Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise; prints the ratio of
// the command to the road at the end. BM_Pairs is the one to read: both in turns from evicted
// caches. BM_Road and BM_Window apart favour the road, which finds the photograph still cached
// from its last run; BM_FrameRepaint, BM_ProgressReports and BM_OpenResultWindow are what the
// command adds, in parts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>

#include "app/AppMain.h"
#include "app/PixelView.h"
#include "app/Startup.h"
#include "base/xlStream.h"
#include "dialogs/ProgressDlg.h"
#include "dialogs/ReduceColorOptDlg.h"
#include "formats/BMP.h"
#include "image/PixelData.h"
#include "platform/Application.h"
#include "platform/Messages.h"
#include "platform/RadioGroup.h"

#include "ReductionRoad.h"

namespace {

std::unique_ptr<PixelData_t> Photo;
TPixelViewForm* Source = nullptr;

std::unique_ptr<PixelData_t> LoadPhoto(const std::string& path) {
    std::unique_ptr<xlFileStream_t> stream;
    try {
        stream = std::make_unique<xlFileStream_t>(path.c_str(), 1);
    } catch (...) {
        return nullptr;
    }
    return std::unique_ptr<PixelData_t>(LoadBMP(stream.get()));
}

// Lets everything waiting run (repaints, deferred deletes), so that no run pays for the last.
void Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

void SetMethod(bool diffuse) {
    ReduceColorOptForm->MethodGroupBox->SetItemIndex(diffuse ? 1 : 0);
}

void BM_Road(benchmark::State& state) {
    const bool diffuse = state.range(0) != 0;
    for (auto _ : state) {
        auto result = RunRoad(*Source->Image(), 256, diffuse).Result;
        benchmark::DoNotOptimize(result->Planes[0]->Data.get());
    }
    state.SetLabel(diffuse ? "error diffusion" : "nearest colour");
}

// ReduceColor(4, 256) through the window: the progress window shown, events handled at every
// report, the new window opened and shown. Closing it afterwards is not timed.
void BM_Window(benchmark::State& state) {
    const bool diffuse = state.range(0) != 0;
    SetMethod(diffuse);
    for (auto _ : state) {
        Source->ReduceColor(4, 256);
        state.PauseTiming();
        const auto windows = AppMainForm->MDIClient->subWindowList(QMdiArea::CreationOrder);
        if (windows.size() != 2) {
            state.SkipWithError("no new window");
            break;
        }
        delete windows.back();
        Settle();
        state.ResumeTiming();
    }
    SetMethod(false);
    state.SetLabel(diffuse ? "error diffusion" : "nearest colour");
}

// What the command adds to the road, in parts: the progress reports of one run (with the
// progress window shown), and opening the new window of the result.
void BM_ProgressReports(benchmark::State& state) {
    const int rows = Source->Image()->Height;
    for (auto _ : state) {
        TProgressSession session;
        for (int phase = 0; phase < 3; ++phase) {
            ProgressCallBack(0, 100);
            const int reports = phase == 1 ? 255 : rows;
            for (int i = 0; i < reports; ++i)
                ProgressCallBack(i, reports);
        }
    }
}

void BM_OpenResultWindow(benchmark::State& state) {
    const auto result = RunRoad(*Source->Image(), 256, false).Result;
    for (auto _ : state) {
        auto copy = std::make_unique<PixelData_t>();
        copy->Create(result->Width, result->Height, PF_INDEX8, CF_RGB24, 256);
        std::memcpy(copy->Planes[0]->Data.get(), result->Planes[0]->Data.get(),
                    std::size_t(result->Width) * std::size_t(result->Height));
        TPixelViewForm* view = OpenNewImageWindow(std::move(copy));
        QApplication::processEvents();
        state.PauseTiming();
        delete view->SubWindow();
        Settle();
        state.ResumeTiming();
    }
}

// The frame repainted as it is disabled and enabled again around the command, with the source
// window in it.
void BM_FrameRepaint(benchmark::State& state) {
    for (auto _ : state) {
        AppMainForm->setEnabled(false);
        QApplication::processEvents();
        AppMainForm->setEnabled(true);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_FrameRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProgressReports)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenResultWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Overwrites more memory than the caches hold, so that the next run starts from memory as a
// command on an image opened a while ago does.
void EvictCaches() {
    static std::vector<std::uint64_t> junk(std::size_t(96) << 17); // 96 MiB
    for (std::size_t i = 0; i < junk.size(); i += 8)
        junk[i] += i;
    benchmark::DoNotOptimize(junk.data());
}

// The road and the command in turns, each from evicted caches, so that a machine whose load
// changes over the run slows both alike and neither finds the other's data cached; the ratio
// is the median of the pairs'.
void BM_Pairs(benchmark::State& state) {
    const bool diffuse = state.range(0) != 0;
    SetMethod(diffuse);
    std::vector<double> roads, windows, ratios;
    for (auto _ : state) {
        state.PauseTiming();
        EvictCaches();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        auto result = RunRoad(*Source->Image(), 256, diffuse).Result;
        const auto t1 = std::chrono::steady_clock::now();
        state.PauseTiming();
        result.reset();
        EvictCaches();
        state.ResumeTiming();
        const auto t2 = std::chrono::steady_clock::now();
        Source->ReduceColor(4, 256);
        const auto t3 = std::chrono::steady_clock::now();
        state.PauseTiming();
        const auto windowsOpen = AppMainForm->MDIClient->subWindowList(QMdiArea::CreationOrder);
        if (windowsOpen.size() != 2) {
            state.SkipWithError("no new window");
            break;
        }
        delete windowsOpen.back();
        Settle();
        const double road = std::chrono::duration<double, std::milli>(t1 - t0).count();
        const double window = std::chrono::duration<double, std::milli>(t3 - t2).count();
        roads.push_back(road);
        windows.push_back(window);
        ratios.push_back(window / road);
        state.ResumeTiming();
    }
    SetMethod(false);
    state.counters["road_ms"] = Median(roads);
    state.counters["window_ms"] = Median(windows);
    state.counters["ratio"] = Median(ratios);
    state.SetLabel(diffuse ? "error diffusion" : "nearest colour");
}

BENCHMARK(BM_Pairs)->Arg(0)->Arg(1)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Road)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Window)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's real time per iteration for the ratio: the median of its repetitions
// when they are asked for (--benchmark_repetitions), else its single run.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Iteration && run.counters.count("ratio"))
                Ratio[run.run_name.args] = run.counters.at("ratio");
            if (run.run_type == Run::RT_Iteration)
                Single[run.run_name.function_name + "/" + run.run_name.args] =
                    run.GetAdjustedRealTime();
            else if (run.aggregate_name == "median")
                Median[run.run_name.function_name + "/" + run.run_name.args] =
                    run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Time(const std::string& name) const {
        if (auto m = Median.find(name); m != Median.end())
            return m->second;
        if (auto s = Single.find(name); s != Single.end())
            return s->second;
        return -1;
    }
    std::map<std::string, double> Single, Median, Ratio;
};

} // namespace

int main(int argc, char** argv) {
    std::string path = "/work/shared/bench/photo2048.bmp";
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "--image=", 8) == 0)
            path = argv[i] + 8;
        else
            rest.push_back(argv[i]);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    TApplication app(qtArgc, argv);
    // The forms' settings go to a folder of this run, not to the user's.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    SetMessageHook([](const MessageBoxInfo& box) {
        std::fprintf(stderr, "box: %s: %s\n", box.Caption.toUtf8().constData(),
                     box.Text.toUtf8().constData());
        return QMessageBox::Ok;
    });
    CreateStartupForms(app);
    AppMainForm->CommandLine.clear();
    AppMainForm->resize(1280, 960);
    AppMainForm->show();
    QApplication::processEvents();

    Photo = LoadPhoto(path);
    if (!Photo || PixelData_t::IsIndexFormat(Photo->Format)) {
        std::fprintf(stderr, "cannot read a direct-colour BMP from %s\n", path.c_str());
        app.DestroyForms();
        return 1;
    }
    Source = OpenNewImageWindow(std::move(Photo));
    QApplication::processEvents();

    int restArgc = int(rest.size());
    benchmark::Initialize(&restArgc, rest.data());
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const char* arg : {"0", "1"}) {
        const char* method = arg[0] == '0' ? "nearest colour " : "error diffusion";
        const double road = reporter.Time(std::string("BM_Road/") + arg);
        const double window = reporter.Time(std::string("BM_Window/") + arg);
        if (road > 0 && window > 0)
            std::printf("%s: window %.1f ms / road %.1f ms = %.3f (run apart)\n", method, window,
                        road, window / road);
        if (auto pairs = reporter.Ratio.find(arg); pairs != reporter.Ratio.end())
            std::printf("%s: window / road in turns = %.3f (goal <= 1.25)\n", method,
                        pairs->second);
    }
    Source = nullptr;
    app.DestroyForms();
    return 0;
}
