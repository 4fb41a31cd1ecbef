/*
 * Makes the program's forms, runs the event loop and takes the forms down again. RunKova creates
 * the forms inside its try block, so an exception thrown while one is being made is shown like one
 * that leaves the loop.
 */
#include "app/Startup.h"

#include <exception>

#include "app/AppDAT.h"
#include "app/AppMain.h"
#include "dialogs/ImageInfo.h"
#include "dialogs/NewImageParam.h"
#include "dialogs/OptSetTrans.h"
#include "dialogs/PaletColorEdit.h"
#include "dialogs/ProgressDlg.h"
#include "dialogs/RQFDetailOpt.h"
#include "dialogs/RQFDirectColorOpt.h"
#include "dialogs/RQFIndexColorOpt.h"
#include "dialogs/ReduceColorOptDlg.h"
#include "dialogs/ZoomRateDlg.h"
#include "platform/Application.h"

void CreateStartupForms(TApplication& app) {
    app.CreateForm(AppMainForm);
    app.CreateForm(AppDM);
    app.CreateForm(NewImageParamDlg);
    app.CreateForm(RQFDirectColorOptDlg);
    app.CreateForm(RQFDetailOptDlg);
    app.CreateForm(RQFIndexColorOptDlg);
    app.CreateForm(ZoomRateSetDlg);
    app.CreateForm(ProgressForm);
    app.CreateForm(ReduceColorOptForm);
    app.CreateForm(OptSetTransDlg);
    app.CreateForm(ImageInfoForm);
    app.CreateForm(PaletColorEditDlg);
    // Comes after the last CreateForm, when the frame, the data module and the dialogs have been
    // created.
    AppMainForm->UpdateMenuBar();
}

int RunKova(TApplication& app) {
    try {
        CreateStartupForms(app);
        AppMainForm->show();
        app.exec();
    } catch (const std::exception& error) {
        // An exception that escapes the loop is shown the same way; the program still ends well.
        app.ShowException(QString::fromUtf8(error.what()));
    } catch (...) {
        app.ShowException(QStringLiteral("Unknown exception"));
    }
    // Stands outside the try block so that it runs after a normal end and after either handler;
    // the exit status is 0 in these cases.
    app.DestroyForms();
    return 0;
}
