/*
 * Describes custom controls to Qt Designer through one reusable class instead of a subclass per
 * control. The collection is the plugin's root object: it fills its list once in the constructor
 * and returns it from customWidgets. Each entry answers from the strings stored in it and creates
 * its control through the stored factory.
 */
#pragma once
// Qt Designer plugin: TPixelImage and TCLUTImage in the widget box group "User".
#include <QObject>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

// One control as Designer sees it: its class name, header and a factory.
class KovaWidgetPlugin : public QObject, public QDesignerCustomWidgetInterface {
    Q_OBJECT
    Q_INTERFACES(QDesignerCustomWidgetInterface)
public:
    using Factory_t = QWidget* (*)(QWidget* parent);
    KovaWidgetPlugin(const QString& className, const QString& includeFile, const QString& toolTip,
                     Factory_t factory, QObject* parent);

    QString name() const override { return ClassName; }
    QString group() const override { return QStringLiteral("User"); }
    QString toolTip() const override { return ToolTip; }
    QString whatsThis() const override { return ToolTip; }
    QString includeFile() const override { return IncludeFile; }
    QIcon icon() const override { return QIcon(); }
    bool isContainer() const override { return false; }
    QWidget* createWidget(QWidget* parent) override { return Factory(parent); }
    bool isInitialized() const override { return Initialized; }
    // Only records that the call was made; the form editor is not used, so createWidget works the
    // same before and after it.
    void initialize(QDesignerFormEditorInterface*) override { Initialized = true; }
    QString domXml() const override;

private:
    QString ClassName;
    QString IncludeFile;
    QString ToolTip;
    // A plain function pointer, so a lambda passed here must not capture anything.
    Factory_t Factory;
    bool Initialized = false;
};

class KovaDesignerWidgets : public QObject, public QDesignerCustomWidgetCollectionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetCollectionInterface")
    Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)
public:
    explicit KovaDesignerWidgets(QObject* parent = nullptr);
    QList<QDesignerCustomWidgetInterface*> customWidgets() const override { return Widgets; }

private:
    // Not deleted through this list: the entries are QObject children of the collection.
    QList<QDesignerCustomWidgetInterface*> Widgets;
};
