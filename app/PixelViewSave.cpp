// Save As: writes the window's image as an RQF texture.
#include "app/PixelView.h"

void TPixelViewForm::ActFileSaveAsExecute(TAction*) {}
