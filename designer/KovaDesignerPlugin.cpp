/*
 * Builds the descriptions of the two controls and the XML that puts one on a form. Each
 * description pairs its texts with a lambda that creates the control, which createWidget later
 * calls with the parent it is given.
 */
#include "designer/KovaDesignerPlugin.h"

#include "controls/CLUTImage.h"
#include "controls/PixelImage.h"

KovaWidgetPlugin::KovaWidgetPlugin(const QString& className, const QString& includeFile,
                                   const QString& toolTip, Factory_t factory, QObject* parent)
    : QObject(parent), ClassName(className), IncludeFile(includeFile), ToolTip(toolTip),
      Factory(factory) {}

// The instance name is the class name without its first letter, so TPixelImage gives "PixelImage".
QString KovaWidgetPlugin::domXml() const {
    // Designer names new instances from this, numbering them: "PixelImage", "PixelImage_2".
    return QStringLiteral("<ui language=\"c++\">\n"
                          " <widget class=\"%1\" name=\"%2\"/>\n"
                          "</ui>\n")
        .arg(ClassName, ClassName.mid(1));
}

KovaDesignerWidgets::KovaDesignerWidgets(QObject* parent) : QObject(parent) {
    // Passing this as parent ties the entry's lifetime to the collection, so the list needs no
    // cleanup.
    Widgets.append(new KovaWidgetPlugin(
        QStringLiteral("TPixelImage"), QStringLiteral("controls/PixelImage.h"),
        QStringLiteral("Image view: zoom, scroll bars and four display modes"),
        [](QWidget* p) -> QWidget* { return new TPixelImage(p); }, this));
    Widgets.append(new KovaWidgetPlugin(
        QStringLiteral("TCLUTImage"), QStringLiteral("controls/CLUTImage.h"),
        QStringLiteral("Palette grid: 16 colour boxes per row"),
        [](QWidget* p) -> QWidget* { return new TCLUTImage(p); }, this));
}
