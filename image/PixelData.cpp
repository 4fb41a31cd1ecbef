/*
 * Makes and frees an image's planes and palette, and reads or writes single pixels and indices
 * with bounds checks. Create sets the format, the size and exactly the planes that PlaneCount
 * gives, and the pixel methods pick planes by Format, relying on that match. Pixel (x, y) is at y
 * × Width + x in each plane.
 */
#include "image/PixelData.h"

#include "base/xlSizeCheck.h"

PixelData_t::~PixelData_t() {
    Release();
}

void PixelData_t::Release() {
    CLUT.reset();
    for (auto& plane : Planes)
        plane.reset();
}

u8 PixelData_t::Create(int width, int height, PixelFormat_t format, CLUTFormat_t clutFormat,
                       int clutCount) {
    if (width < 1 || height < 1 || !xlImageFits(width, height))
        return 1;
    if (!IsValidFormat(format))
        return 1;
    // Everything is allocated before the old planes go, so running out of memory leaves the
    // image as it was.
    int planeCount = PlaneCount(format);
    std::unique_ptr<xlPixelPlane_t> planes[4];
    for (int i = 0; i < planeCount; ++i)
        planes[i] = std::make_unique<xlPixelPlane_t>(width, height);
    // The palette stays null for direct-colour formats, which HasAlpha uses to tell the two kinds
    // apart.
    std::unique_ptr<CLUT_t> clut;
    if (IsIndexFormat(format))
        clut = std::make_unique<CLUT_t>(clutFormat, clutCount);

    Release();
    Format = format;
    Width = width;
    Height = height;
    NumPlanes = planeCount;
    // All four slots are assigned, so planes the format does not use become null; HasAlpha depends
    // on that for Planes[3].
    for (int i = 0; i < 4; ++i)
        Planes[i] = std::move(planes[i]);
    CLUT = std::move(clut);
    return 0;
}

bool PixelData_t::HasAlpha() const {
    if (CLUT)
        return CLUT->HasAlpha();
    return Planes[3] != nullptr;
}

int PixelData_t::PlaneCount(PixelFormat_t format) {
    switch (format) {
    case PF_RGB24:
        return 3;
    case PF_RGBA32:
    case PF_RGBA5551:
        return 4;
    case PF_INDEX8:
    case PF_INDEX4:
        return 1;
    default:
        return 0;
    }
}

RGBA_t PixelData_t::GetPixel(int x, int y) const {
    if (x < 0 || x >= Width || y < 0 || y >= Height)
        return RGBA_t();
    std::size_t p = std::size_t(y) * Width + x;
    switch (Format) {
    case PF_RGB24:
        return RGBA_t(Planes[0]->Data[p], Planes[1]->Data[p], Planes[2]->Data[p], 0);
    case PF_RGBA32:
    case PF_RGBA5551:
        return RGBA_t(Planes[0]->Data[p], Planes[1]->Data[p], Planes[2]->Data[p],
                      Planes[3]->Data[p]);
    case PF_INDEX8:
    case PF_INDEX4:
        // The index counts from the palette's current set, so changing the set recolours the image
        // without touching the plane.
        return CLUT->GetColor(Planes[0]->Data[p]);
    default:
        return RGBA_t();
    }
}

// Indexed images ignore this call, as no nearest palette entry is looked up; use SetIndex for
// them.
void PixelData_t::SetPixel(int x, int y, RGBA_t colour) {
    if (x < 0 || x >= Width || y < 0 || y >= Height)
        return;
    std::size_t p = std::size_t(y) * Width + x;
    switch (Format) {
    case PF_RGBA32:
    case PF_RGBA5551:
        Planes[3]->Data[p] = colour.A;
        [[fallthrough]];
    case PF_RGB24:
        Planes[0]->Data[p] = colour.R;
        Planes[1]->Data[p] = colour.G;
        Planes[2]->Data[p] = colour.B;
        break;
    default:
        break;
    }
}

// The format is not tested: a direct-colour image gives its red byte. -1 cannot be mistaken for an
// index, which is 0..255.
int PixelData_t::GetIndex(int x, int y) const {
    if (x < 0 || x >= Width || y < 0 || y >= Height || !Planes[0])
        return -1;
    return Planes[0]->Data[std::size_t(y) * Width + x];
}

void PixelData_t::SetIndex(int x, int y, u8 index) {
    if (x < 0 || x >= Width || y < 0 || y >= Height || !Planes[0])
        return;
    Planes[0]->Data[std::size_t(y) * Width + x] = index;
}
