// The form font has a glyph for every character the program shows: the captions of every form,
// control, action and menu, and the texts of its messages.
#include "AppTestSupport.h"

#include <set>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDirIterator>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRawFont>
#include <QRegularExpression>

#include "dialogs/ImageInfo.h"
#include "dialogs/NewImageParam.h"
#include "dialogs/OptSetTrans.h"
#include "dialogs/PaletColorEdit.h"
#include "dialogs/ZoomRateDlg.h"
#include "platform/ActionList.h"
#include "platform/FormTesting.h"
#include "platform/Messages.h"

namespace {

using FormFontTest = AppTest;

// Every text an object tree shows: window titles, labels, buttons, items, actions and menus.
void CollectTexts(QObject* root, QStringList& texts) {
    QList<QObject*> objects = root->findChildren<QObject*>();
    objects.prepend(root);
    for (QObject* o : objects) {
        if (auto* w = qobject_cast<QWidget*>(o)) {
            texts << w->windowTitle() << w->toolTip();
        }
        if (auto* l = qobject_cast<QLabel*>(o))
            texts << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(o))
            texts << b->text();
        if (auto* g = qobject_cast<QGroupBox*>(o))
            texts << g->title();
        if (auto* e = qobject_cast<QLineEdit*>(o))
            texts << e->text();
        if (auto* c = qobject_cast<QComboBox*>(o))
            for (int i = 0; i < c->count(); ++i)
                texts << c->itemText(i);
        if (auto* m = qobject_cast<QMenu*>(o))
            texts << m->title();
        if (auto* a = qobject_cast<QAction*>(o))
            texts << a->text() << a->toolTip() << a->statusTip() << a->iconText();
    }
}

// The text of every string literal of the GUI's sources that holds more than ASCII: the
// messages and captions as the program has them, also those no test above makes appear.
QStringList SourceTexts() {
    QStringList texts;
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
    for (const char* folder : {"/dialogs", "/app", "/platform", "/controls"}) {
        QDirIterator it(QStringLiteral(KOVA_SOURCE_DIR) + QString::fromLatin1(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            const QString source = QString::fromUtf8(file.readAll());
            for (const auto& m : literal.globalMatch(source)) {
                const QString text = m.captured(1);
                for (QChar ch : text)
                    if (ch.unicode() > 0x7F) {
                        texts << text;
                        break;
                    }
            }
        }
    }
    return texts;
}

TEST_F(FormFontTest, HasAGlyphForEveryCharacterTheProgramShows) {
    // The font the forms were designed with resolves to the installed Japanese gothic.
    EXPECT_EQ(QFontInfo(FormFont()).pixelSize(), 12);
    const QString family = QFontInfo(FormFont()).family();
    EXPECT_TRUE(family.contains(QStringLiteral("IPA")) || family.contains(QStringLiteral("Noto")))
        << family.toStdString();

    QStringList texts;
    // An indexed image window, so its palette panel and every command show.
    const QString path = WriteFile(QStringLiteral("パレット.bmp"),
                                   MakeBMP8(4, 4, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF},
                                            [](int x, int y) { return (x + y) % 4; }));
    AppDM->OpenImageFile(path);
    Settle();
    ASSERT_NE(LastView(), nullptr);
    CollectTexts(AppMainForm, texts);
    CollectTexts(AppDM, texts);
    for (TPixelViewForm* view : Views())
        CollectTexts(view, texts);
    texts << AppDM->OpenDlg->Title << AppDM->OpenDlg->Filter << AppDM->SaveDlg->Title
          << AppDM->SaveDlg->Filter << AppDM->OpenPaletDlg->Title << AppDM->OpenPaletDlg->Filter;
    for (TForm* form : std::initializer_list<TForm*>{
             NewImageParamDlg, ZoomRateSetDlg, OptSetTransDlg, ImageInfoForm, PaletColorEditDlg}) {
        ASSERT_NE(form, nullptr);
        CollectTexts(form, texts);
    }
    // The properties of an indexed and a new direct image.
    SetModalHook([&](TForm* form) {
        CollectTexts(form, texts);
        return int(mrOk);
    });
    ImageInfoForm->ShowInfo(LastView());
    for (int code = 0; code <= 6; ++code)
        texts << TImageInfoForm::GetCLUTFormatText(code)
              << TImageInfoForm::GetPixelFormatText(code);

    // The messages of the openers and of New, as the program shows them.
    {
        MessageRecorder recorder;
        AppDM->OpenImageFile(WriteFile(QStringLiteral("画像.xyz"), {1, 2, 3}));
        AppDM->OpenImageFile(Path(QStringLiteral("無い.bmp")));
        AppDM->OpenImageFile(WriteFile(QStringLiteral("壊れた.bmp"), {'B', 'M', 0}));
        for (const char* size : {"0", "40000"}) {
            SetModalHook([size](TForm* form) {
                auto* dlg = static_cast<TNewImageParamDlg*>(form);
                dlg->WidthEdit->setText(QString::fromLatin1(size));
                dlg->HeightEdit->setText(QStringLiteral("1"));
                return int(mrOk);
            });
            AppDM->ActFileNew->trigger();
            SetModalHook([size](TForm* form) {
                auto* dlg = static_cast<TNewImageParamDlg*>(form);
                dlg->WidthEdit->setText(QStringLiteral("1"));
                dlg->HeightEdit->setText(QString::fromLatin1(size));
                return int(mrOk);
            });
            AppDM->ActFileNew->trigger();
        }
        SetModalHook({});
        // The transparency dialog's refusal.
        SetModalHook([](TForm* form) {
            auto* dlg = static_cast<TOptSetTransDlg*>(form);
            dlg->EditAlphaValue0->setText(QStringLiteral("256"));
            dlg->OkButtonClick();
            return int(mrCancel);
        });
        OptSetTransDlg->ShowModal();
        SetModalHook({});
        EXPECT_GE(recorder.Boxes.size(), 8u);
        for (const MessageBoxInfo& box : recorder.Boxes)
            texts << box.Caption << box.Text;
    }
    texts << SourceTexts();

    const QRawFont raw = QRawFont::fromFont(FormFont());
    ASSERT_TRUE(raw.isValid());
    std::set<char32_t> missing;
    int japanese = 0;
    for (const QString& text : texts)
        for (char32_t ch : text.toUcs4()) {
            if (ch < 0x20 || ch == 0x7F)
                continue;
            japanese += ch >= 0x3000;
            if (!raw.supportsCharacter(ch))
                missing.insert(ch);
        }
    EXPECT_GT(japanese, 200); // the collection did find the Japanese texts
    for (char32_t ch : missing)
        ADD_FAILURE() << "no glyph for U+" << std::hex << unsigned(ch) << " "
                      << QString::fromUcs4(&ch, 1).toStdString();
}

} // namespace
