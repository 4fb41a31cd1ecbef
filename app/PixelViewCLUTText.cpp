// Palette text files: exporting the palette, and adjusting it to a palette text file.
#include "app/PixelView.h"

void TPixelViewForm::ActionExportCLUTExcute(TAction*) {}
void TPixelViewForm::ActionExportCLUTUpdate(TAction*) {}
void TPixelViewForm::ActAdjustCLUTExcute(TAction*) {}
void TPixelViewForm::ActAdjustCLUTUpdate(TAction*) {}
