#pragma once
// Images made in memory and opened in windows, the file dialog answered with one file, and
// snapshots of palette and pixels for the commands' tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "AppTestSupport.h"
#include "controls/PixelImage.h"
#include "image/PixelData.h"
#include "platform/FileDialog.h"
#include "platform/Messages.h"

// An indexed image of format 4 or 5 whose palette has sets × entries-per-set entries, the
// colour of absolute entry i given by colour(i) and the index of each pixel by index(x, y).
template <class ColourFn, class IndexFn>
std::unique_ptr<PixelData_t> MakeIndexed(PixelFormat_t format, int width, int height,
                                         CLUTFormat_t clutFormat, int sets, ColourFn colour,
                                         IndexFn index) {
    const int perSet = format == PF_INDEX8 ? 256 : 16;
    auto image = std::make_unique<PixelData_t>();
    EXPECT_EQ(image->Create(width, height, format, clutFormat, perSet * sets), 0);
    image->CLUT->PaletSize = perSet;
    for (int i = 0; i < perSet * sets; ++i)
        image->CLUT->SetColorAbs(i, colour(i));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->SetIndex(x, y, std::uint8_t(index(x, y)));
    return image;
}

// A direct image of format 1, 2 or 3 with the colour of each pixel from pixel(x, y).
template <class PixelFn>
std::unique_ptr<PixelData_t> MakeDirect(PixelFormat_t format, int width, int height,
                                        PixelFn pixel) {
    auto image = std::make_unique<PixelData_t>();
    EXPECT_EQ(image->Create(width, height, format, 0, 0), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->SetPixel(x, y, pixel(x, y));
    return image;
}

// Everything of an image a command may change: palette entries, set, and every pixel.
struct ImageSnapshot {
    int Format = 0, Width = 0, Height = 0;
    int PaletSize = 0, Count = 0, Start = 0, ClutFormat = 0;
    std::vector<std::uint32_t> Colours;
    std::vector<std::uint32_t> Pixels; // index, or colour word of direct images
    bool operator==(const ImageSnapshot&) const = default;
};

inline ImageSnapshot Snapshot(const PixelData_t* image) {
    ImageSnapshot s;
    s.Format = image->Format;
    s.Width = image->Width;
    s.Height = image->Height;
    if (const CLUT_t* clut = image->CLUT.get()) {
        s.PaletSize = clut->PaletSize;
        s.Count = clut->Count;
        s.Start = clut->Start;
        s.ClutFormat = clut->Format;
        for (int i = 0; i < clut->Count; ++i)
            s.Colours.push_back(clut->GetColorAbs(i).Word());
    }
    const bool indexed = PixelData_t::IsIndexFormat(image->Format);
    for (int y = 0; y < image->Height; ++y)
        for (int x = 0; x < image->Width; ++x)
            s.Pixels.push_back(indexed ? std::uint32_t(image->GetIndex(x, y))
                                       : image->GetPixel(x, y).Word());
    return s;
}

// Answers every file dialog with one file and a filter, counting the dialogs.
class AnswerFileDialogs {
public:
    explicit AnswerFileDialogs(QString file, int filterIndex = 1, bool accept = true) {
        SetFileDialogHook([this, file, filterIndex, accept](const TFileDialog& dialog) {
            ++Shown;
            Titles << dialog.Title;
            InitialDirs << dialog.InitialDir;
            FileDialogAnswer answer;
            answer.Accepted = accept;
            if (accept)
                answer.Files = QStringList{file};
            answer.FilterIndex = filterIndex;
            return answer;
        });
    }
    ~AnswerFileDialogs() { SetFileDialogHook({}); }
    int Shown = 0;
    QStringList Titles;
    QStringList InitialDirs;
};

// The one box a recorder holds, as "caption|text".
inline QString OnlyBox(const MessageRecorder& boxes) {
    if (boxes.Boxes.size() != 1)
        return QStringLiteral("%1 boxes").arg(boxes.Boxes.size());
    return boxes.Boxes[0].Caption + QLatin1Char('|') + boxes.Boxes[0].Text;
}

// The start-up forms, and images opened in new untitled windows.
class CommandTest : public AppTest {
protected:
    static TPixelViewForm* OpenImage(std::unique_ptr<PixelData_t> image) {
        TPixelViewForm* view = OpenNewImageWindow(std::move(image));
        Settle();
        return view;
    }
};
