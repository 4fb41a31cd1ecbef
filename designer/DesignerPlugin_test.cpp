// Loads the Designer plugin as Designer does and checks the controls it offers.
#include <gtest/gtest.h>

#include <QPluginLoader>
#include <QWidget>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>
#include <memory>

namespace {

// Loads the plugin library through QPluginLoader and puts the controls it offers through the steps
// of a form editor. SetUp casts the plugin's root object to the collection interface, and the test
// finds each control by name, checks its description, initializes it and has it create a widget
// that must paint.
class DesignerPlugin : public testing::Test {
protected:
    QPluginLoader loader{QStringLiteral(KOVA_DESIGNER_PLUGIN)};
    QDesignerCustomWidgetCollectionInterface* collection = nullptr;

    void SetUp() override {
        QObject* instance = loader.instance();
        // A fatal failure here keeps the test body from running, so the body can use collection
        // without a null check.
        ASSERT_NE(instance, nullptr) << loader.errorString().toStdString();
        collection = qobject_cast<QDesignerCustomWidgetCollectionInterface*>(instance);
        ASSERT_NE(collection, nullptr);
    }

    QDesignerCustomWidgetInterface* Find(const char* name) {
        for (QDesignerCustomWidgetInterface* w : collection->customWidgets())
            if (w->name() == QLatin1String(name))
                return w;
        return nullptr;
    }
};

TEST_F(DesignerPlugin, OffersBothControlsInGroupUser) {
    ASSERT_EQ(collection->customWidgets().size(), 2);
    struct Case {
        const char* name;
        const char* include;
        QSize size; // 0 x 0 when the control leaves its size open
    };
    const Case cases[] = {{"TPixelImage", "controls/PixelImage.h", QSize()},
                          {"TCLUTImage", "controls/CLUTImage.h", QSize(314, 302)}};
    for (const Case& c : cases) {
        QDesignerCustomWidgetInterface* w = Find(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->group(), QStringLiteral("User"));
        EXPECT_EQ(w->includeFile(), QLatin1String(c.include));
        EXPECT_FALSE(w->isContainer());
        EXPECT_TRUE(w->domXml().contains(QStringLiteral("class=\"%1\"").arg(c.name)));
        EXPECT_FALSE(w->isInitialized());
        w->initialize(nullptr);
        EXPECT_TRUE(w->isInitialized());

        // Declared inside the loop so that each pass deletes the created widget along with its
        // parent.
        QWidget parent;
        QWidget* made = w->createWidget(&parent);
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->metaObject()->className(), c.name);
        EXPECT_EQ(made->parentWidget(), &parent);
        // A default QSize is -1 x -1 and not valid, so TPixelImage skips this check while
        // TCLUTImage must come up as 314 x 302.
        if (c.size.isValid()) {
            EXPECT_EQ(made->size(), c.size);
        }
        made->grab(); // paints without an image or palette
    }
}

} // namespace
