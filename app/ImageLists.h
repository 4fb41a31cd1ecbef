#pragma once
// The pictures of the shared actions and tool bars, 16 x 16 each, drawn by the program.
#include <QIcon>
#include <QList>

// 0 the program, 1 new, 2 open, 3 save, 4 zoom in, 5 zoom out, 6 256 colours, 7 16 colours,
// 8 32-bit, 9 alpha to 1, 10 arrange palette, 11 adjust palette, 12 export palette.
QList<QIcon> MakeEnableImageList();
