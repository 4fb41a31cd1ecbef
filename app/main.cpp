// KOVA: texture editor and converter.
#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("NORVIK"));
    QApplication::setApplicationName(QStringLiteral("KOVA"));
    QMainWindow frame;
    frame.setObjectName(QStringLiteral("AppMainForm"));
    frame.setWindowTitle(QStringLiteral("KOVA version 0.24"));
    auto* mdi = new QMdiArea(&frame);
    mdi->setObjectName(QStringLiteral("MDIClient"));
    frame.setCentralWidget(mdi);
    frame.resize(1024, 768);
    frame.show();
    return app.exec();
}
