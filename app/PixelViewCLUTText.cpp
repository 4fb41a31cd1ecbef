// Palette text files: exporting the palette, and adjusting it to a palette text file.
#include "app/PixelView.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/AppDAT.h"
#include "app/IntegerText.h"
#include "base/xlError.h"
#include "controls/CLUTImage.h"
#include "controls/PixelImage.h"
#include "image/PixelData.h"
#include "platform/FileDialog.h"
#include "platform/Messages.h"
#include "platform/SaveFile.h"

namespace {

void Box(const QString& text, const char* caption) {
    MessageBoxA(nullptr, text, QString::fromUtf8(caption), MB_OK);
}

// The folder road of both commands: the dialog starts in the last folder, and the chosen file's
// folder is stored. False when the dialog was cancelled.
bool RunDialog(TFileDialog& dialog, QWidget* parent) {
    if (AppDM)
        AppDM->ReadLastOpened(dialog);
    if (!dialog.Execute(parent))
        return false;
    if (AppDM)
        AppDM->WriteLastOpened(dialog.FileName);
    return true;
}

// The palette text file of clut: the count, then red, green, blue and alpha of every entry,
// every line ended with CR LF.
std::string PaletText(const CLUT_t& clut) {
    std::string text = std::to_string(clut.Count) + "\r\n";
    text.reserve(text.size() + std::size_t(clut.Count) * 18);
    for (int i = 0; i < clut.Count; ++i) {
        const RGBA_t c = clut.GetColorAbs(i);
        text += std::to_string(c.R) + ' ' + std::to_string(c.G) + ' ' + std::to_string(c.B) + ' ' +
                std::to_string(c.A) + "\r\n";
    }
    return text;
}

// Decimal digits of an unsigned 128-bit number.
QString Decimal(unsigned __int128 v) {
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(v % 10)));
        v /= 10;
    } while (v != 0);
    return QString::fromLatin1(digits.data(), qsizetype(digits.size()));
}

} // namespace

void TPixelViewForm::ActionExportCLUTUpdate(TAction*) {}
void TPixelViewForm::ActAdjustCLUTUpdate(TAction*) {}

void TPixelViewForm::ActionExportCLUTExcute(TAction*) {
    if (!RunDialog(*ExportCLUT, this))
        return;
    const PixelData_t* image = Image();
    if (!image || !PixelData_t::IsIndexFormat(image->Format) || !image->CLUT)
        return;
    const std::string text = PaletText(*image->CLUT);
    try {
        // The old file is replaced only once every line is on the disk.
        TSaveFileStream file(ExportCLUT->FileName);
        for (std::size_t done = 0; done < text.size();) {
            const int part = int(std::min<std::size_t>(text.size() - done, 1 << 20));
            file.WriteBlock(text.data() + done, part);
            done += std::size_t(part);
        }
        file.Commit();
    } catch (const xlError_t&) {
        Box(QStringLiteral("File"), "Invalid File");
    }
}

void TPixelViewForm::ActAdjustCLUTExcute(TAction*) {
    if (!RunDialog(*OpenDlg, this))
        return;
    PixelData_t* image = Image();
    if (!image || !PixelData_t::IsIndexFormat(image->Format) || !image->CLUT)
        return;
    CLUT_t* clut = image->CLUT.get();
    const int total = clut->Count;
    if (total > 256) {
        Box(QStringLiteral("Wrong Data"), "Data Num > 256");
        return;
    }
    std::int32_t oldC[256][4] = {};
    for (int i = 0; i < total; ++i) {
        const RGBA_t c = clut->GetColorAbs(i);
        oldC[i][0] = c.R;
        oldC[i][1] = c.G;
        oldC[i][2] = c.B;
        oldC[i][3] = c.A;
    }

    // Everything is read and checked before the palette is touched.
    TIntegerTextReader file(OpenDlg->FileName);
    if (!file.Opened()) {
        Box(QStringLiteral("File"), "Invalid File");
        return;
    }
    bool readError = false;
    auto next = [&](std::int32_t& value) {
        const TIntegerTextReader::Result result = file.Next(value);
        readError = result == TIntegerTextReader::ReadError;
        return result == TIntegerTextReader::Integer;
    };
    std::int32_t count = 0;
    std::int32_t newC[256][4] = {};
    bool whole = next(count) && count == total;
    for (int i = 0; whole && i < total; ++i)
        for (int c = 0; whole && c < 4; ++c)
            whole = next(newC[i][c]);
    if (!whole) {
        if (readError)
            Box(QStringLiteral("File"), "Invalid File");
        else
            Box(QStringLiteral("Wrong Data"), "Data Num != CLUT Count");
        return;
    }

    for (int i = 0; i < total; ++i)
        clut->SetColorAbs(i,
                          RGBA_t(u8(newC[i][0]), u8(newC[i][1]), u8(newC[i][2]), u8(newC[i][3])));

    // Nearest new entry of every old one, the lowest on ties. Values as read can lie far
    // outside 0..255, so distances and their total are kept exact in 128 bits.
    using Wide = unsigned __int128;
    int map[256] = {};
    Wide sum = 0;
    for (int i = 0; i < total; ++i) {
        // An entry pixels name may only move to an entry they can name.
        const int candidates = i < clut->PaletSize ? std::min(total, clut->PaletSize) : total;
        int chosen = -1;
        Wide best = 0;
        for (int j = 0; j < candidates; ++j) {
            Wide d = 0;
            for (int c = 0; c < 4; ++c) {
                const std::int64_t diff = std::int64_t(oldC[i][c]) - newC[j][c];
                const std::uint64_t m = std::uint64_t(diff < 0 ? -diff : diff);
                d += Wide(m) * m;
            }
            if (chosen < 0 || d < best) {
                chosen = j;
                best = d;
                if (d == 0)
                    break;
            }
        }
        map[i] = chosen < 0 ? i : chosen;
        sum += best;
    }
    // Indices at or above total have no entry to follow and stay.
    for (int x = 0; x < image->Width; ++x)
        for (int y = 0; y < image->Height; ++y) {
            const int p = image->GetIndex(x, y);
            if (p >= 0 && p < total)
                image->SetIndex(x, y, u8(map[p]));
        }

    SetPixelData(image);
    PixelImage->BuildDispImage();
    PixelImage->update();
    CLUTImage->update();
    Box(QStringLiteral("Total squared diff : ") + Decimal(sum), "Error Rate");
}
