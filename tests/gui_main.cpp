// Entry point of the GUI test programs: one application object for the whole run.
#include <gtest/gtest.h>

#include "platform/Application.h"
#include "platform/Messages.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS(); // test discovery needs no display
    // The program's own application object, so handlers' exceptions end up in a box as they do
    // in the program.
    TApplication app(argc, argv);
    // A box that no test expected fails the test instead of waiting for a click; tests that
    // expect boxes record them with a MessageRecorder.
    SetMessageHook([](const MessageBoxInfo& box) {
        ADD_FAILURE() << "unexpected message box: " << box.Caption.toStdString() << ": "
                      << box.Text.toStdString();
        return QMessageBox::NoButton;
    });
    return RUN_ALL_TESTS();
}
