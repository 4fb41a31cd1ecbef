#pragma once
// Start-up: the forms the program makes before its loop runs, in their fixed order.
class TApplication;

// Creates the frame, the data module and the dialogs, each stored in its global.
void CreateStartupForms(TApplication& app);
// Creates the forms, shows the frame, runs the loop, then destroys the forms; gives the exit
// status.
int RunKova(TApplication& app);
