// KOVA: texture editor and converter.
#include "app/Startup.h"
#include "platform/Application.h"

int main(int argc, char** argv) {
    // Has to outlive RunKova, which uses it to create and destroy the forms.
    TApplication app(argc, argv);
    TApplication::setOrganizationName(QStringLiteral("NORVIK"));
    TApplication::setApplicationName(QStringLiteral("KOVA"));
    return RunKova(app);
}
