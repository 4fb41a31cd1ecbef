#pragma once
// Image windows made without the frame, for the dialogs that read one.
#include <memory>

#include <QString>

#include "app/PixelView.h"
#include "controls/PixelImage.h"
#include "image/CLUT.h"
#include "image/PixelData.h"

// A hidden image window showing a new width x height image of the pixel format; indexed
// formats get clutCount entries of clutFormat.
inline std::unique_ptr<TPixelViewForm> MakeView(int width, int height, PixelFormat_t format,
                                                CLUTFormat_t clutFormat = 0, int clutCount = 0,
                                                const QString& fileName = {}) {
    auto image = std::make_unique<PixelData_t>();
    if (image->Create(width, height, format, clutFormat, clutCount) != 0)
        return nullptr;
    auto view = std::make_unique<TPixelViewForm>(nullptr);
    view->SetPixelData(image.release());
    view->SetFileName(fileName);
    return view;
}
