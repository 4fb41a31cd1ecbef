// KOVA: texture editor and converter.
#include <exception>

#include <QMainWindow>
#include <QMdiArea>

#include "platform/Application.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TApplication::setOrganizationName(QStringLiteral("NORVIK"));
    TApplication::setApplicationName(QStringLiteral("KOVA"));
    try {
        QMainWindow frame;
        frame.setObjectName(QStringLiteral("AppMainForm"));
        frame.setWindowTitle(QStringLiteral("KOVA version 0.24"));
        auto* mdi = new QMdiArea(&frame);
        mdi->setObjectName(QStringLiteral("MDIClient"));
        frame.setCentralWidget(mdi);
        frame.resize(1024, 768);
        app.SetMainForm(&frame);
        frame.show();
        app.exec();
    } catch (const std::exception& error) {
        // An exception that escapes the loop is shown the same way; the program still ends well.
        app.ShowException(QString::fromUtf8(error.what()));
    }
    return 0;
}
