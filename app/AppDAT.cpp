/*
 * Sets up what the frame and its image windows share (actions, pictures, file dialogs, main menu)
 * and turns files into image windows. The constructor builds all of it; DataModuleCreate then
 * loads the saved option, and the destructor writes it back. An open command runs the dialog and
 * picks an opener by filter or extension; the opener loads the pixel data and hands it to
 * OpenImageWindow. New images skip the loaders and go to OpenNewImageWindow. Each format's opener
 * runs inside Guarded, so a stream error in one file does not stop the files after it.
 */
#include "app/AppDAT.h"

#include <array>
#include <memory>

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>

#include "app/AppMain.h"
#include "app/ImageLists.h"
#include "app/PixelView.h"
#include "base/xlError.h"
#include "dialogs/NewImageParam.h"
#include "dialogs/OptSetTrans.h"
#include "formats/BMP.h"
#include "formats/RQFReader.h"
#include "formats/TGA.h"
#include "formats/TIM2.h"
#include "image/PixelData.h"
#include "platform/ActionList.h"
#include "platform/Convert.h"
#include "platform/FileDialog.h"
#include "platform/MenuMerge.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

TAppDM* AppDM = nullptr;

namespace {

const QString KovaKey = QStringLiteral("Software\\NORVIK\\KOVA");
const QString OptionsSection = QStringLiteral("Software\\NORVIK\\KOVA\\Options");

// The read-only stream of an image file; only regular files are opened, so a FIFO or device
// that carries an image's name cannot hang the program.
std::unique_ptr<xlFileStream_t> OpenImageStream(const QString& path) {
    if (!IsRegularFile(path))
        xlFatalError("Open error");
    return std::make_unique<xlFileStream_t>(ToStreamName(path).c_str(), 1);
}

// Runs one opener; a stream that fails is reported with the file's path and nothing opens.
template <class Fn> void Guarded(const QString& path, Fn&& open) {
    // Only xlError_t ends here. Other exceptions, such as std::bad_alloc, pass on to the caller
    // and end its loop over the files.
    try {
        open();
    } catch (const xlError_t& error) {
        ShowFileErrorBox(QString::fromUtf8(error.what()), path);
    }
}

} // namespace

// Order matters: the pictures come before the actions that index them, and the actions before the
// menu items built from them. A null owner is allowed; then no window gets the icon or the Ctrl+O
// shortcut.
TAppDM::TAppDM(QWidget* owner) : QObject(owner) {
    setObjectName(QStringLiteral("AppDM"));
    EnableImageList = MakeEnableImageList();
    if (owner)
        owner->setWindowIcon(EnableImageList[0]);

    AppActList = new TActionList(nullptr);
    AppActList->setParent(this);
    ActAppExit = AppActList->Add(QStringLiteral("ActAppExit"), QStringLiteral("終了(&X)"),
                                 QStringLiteral("App"));
    ActFileNew = AppActList->Add(QStringLiteral("ActFileNew"), QStringLiteral("新規作成(&N)..."),
                                 QStringLiteral("File"));
    ActFileNew->ImageIndex = 1;
    ActFileOpen = AppActList->Add(QStringLiteral("ActFileOpen"), QStringLiteral("開く(&O)..."),
                                  QStringLiteral("File"));
    ActFileOpen->ImageIndex = 2;
    ActFileOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    ActFileOpen->setShortcutContext(Qt::WindowShortcut);
    AppActList->SetImages(EnableImageList);
    ActAppExit->OnExecute = [this](TAction* a) { ActAppExitExecute(a); };
    ActFileNew->OnExecute = [this](TAction* a) { ActFileNewExecute(a); };
    ActFileOpen->OnExecute = [this](TAction* a) { ActFileOpenExecute(a); };
    AppActList->UpdateActions();
    if (owner)
        owner->addAction(ActFileOpen);

    OpenDlg = std::make_unique<TFileDialog>(TFileDialog::Open);
    OpenDlg->Title = QStringLiteral("画像イメージのオープン");
    // ActFileOpenExecute switches on the position of these pairs, counted from 1: RQF 1, TIM2 2,
    // BMP 3, TGA 4, all files 5. A pair that is moved or inserted needs the same change in that
    // switch.
    OpenDlg->Filter = QStringLiteral(
        "RQFファイル(*.rqf)|*.rqf|TIM2ファイル(*.tm2)|*.tm2|BMPファイル(*.bmp)|*.bmp|"
        "TGAファイル(*.tga)|*.tga|すべてのファイル(*.*)|*.*");
    OpenDlg->Options = ofHideReadOnly | ofAllowMultiSelect | ofFileMustExist | ofEnableSizing;
    SaveDlg = std::make_unique<TFileDialog>(TFileDialog::Save);
    SaveDlg->Title = QStringLiteral("画像ファイルの保存");
    SaveDlg->Filter = QStringLiteral("RQFファイル(*.RQF)|*.rqf|すべてのファイル(*.*)|*.*");
    SaveDlg->DefaultExt = QStringLiteral("rqf");
    SaveDlg->Options = ofOverwritePrompt | ofHideReadOnly | ofEnableSizing;
    OpenPaletDlg = std::make_unique<TFileDialog>(TFileDialog::Open);
    OpenPaletDlg->Title = QStringLiteral("パレットファイルのオープン");
    OpenPaletDlg->Filter = QStringLiteral(
        "CLUT2ファイル(*.cl2)|*.cl2|BMPファイル(*.bmp)|*.bmp|すべてのファイル(*.*)|*.*");
    OpenPaletDlg->Options = ofHideReadOnly | ofFileMustExist | ofEnableSizing;

    AppMainMenu = new TMainMenu(this);
    File1 = AppMainMenu->AddMenu(QStringLiteral("File1"), QStringLiteral("&File"), 0);
    New1 = TMainMenu::AddItem(File1, QStringLiteral("New1"), QStringLiteral("&New file..."),
                              ActFileNew);
    Open1 =
        TMainMenu::AddItem(File1, QStringLiteral("Open1"), QStringLiteral("&Open..."), ActFileOpen);
    TMainMenu::AddSeparator(File1);
    Exit1 = TMainMenu::AddItem(File1, QStringLiteral("Exit1"), QStringLiteral("E&xit"), ActAppExit);
    // UpdateMenuBar hands this menu and the current image window's to MergeMenus. File carries 0
    // in both; the 8 here lies above the numbers of the window's other menus, which end at 5.
    O1 = AppMainMenu->AddMenu(QStringLiteral("O1"), QStringLiteral("&Option"), 8);
    MenuItemOptSetTrans = TMainMenu::AddClickItem(O1, QStringLiteral("MenuItemOptSetTrans"),
                                                  QStringLiteral("Transparency Control(&T)"),
                                                  [this] { MenuItemOptSetTransClick(); });
}

// The option is written on each destruction. If DataModuleCreate has not run by then, the default
// false replaces the stored value.
TAppDM::~TAppDM() {
    DataModuleDestroy();
}

void TAppDM::DataModuleCreate() {
    Registry reg;
    try {
        HexUserID = reg.ReadBool(OptionsSection, QStringLiteral("HexUserID"), false);
    } catch (const ERegistryException&) {
        // A value that is no text counts as missing; the next exit writes it anew.
        HexUserID = false;
    }
}

void TAppDM::DataModuleDestroy() {
    Registry reg;
    reg.WriteBool(OptionsSection, QStringLiteral("HexUserID"), HexUserID);
}

// Goes through the frame's closeEvent, which puts the exit off while a long operation runs.
void TAppDM::ActAppExitExecute(TAction*) {
    if (AppMainForm)
        AppMainForm->close();
}

void TAppDM::MenuItemOptSetTransClick() {
    if (OptSetTransDlg)
        OptSetTransDlg->ShowModal();
}

// The dialog's present InitialDir serves as the default, so a missing value leaves the start
// folder as it was.
void TAppDM::ReadLastOpened(TFileDialog& dialog) {
    Registry reg;
    if (!reg.OpenKey(KovaKey, true))
        return;
    try {
        dialog.InitialDir = reg.ReadString(QStringLiteral("Directories"),
                                           QStringLiteral("LastOpened"), dialog.InitialDir);
    } catch (const ERegistryException&) {
        // A value that is no text counts as missing and is replaced after the next choice.
    }
}

void TAppDM::WriteLastOpened(const QString& fileName) {
    Registry reg;
    if (!reg.OpenKey(KovaKey, true))
        return;
    reg.WriteString(QStringLiteral("Directories"), QStringLiteral("LastOpened"),
                    ExtractFilePath(fileName));
}

// ---------------------------------------------------------------------------------------------
// New and Open

void TAppDM::ActFileNewExecute(TAction*) {
    if (!NewImageParamDlg || NewImageParamDlg->ShowModal() != mrOk)
        return;
    // Rows follow the combo box's items, so both must keep the same order. By the depths in
    // DepthText they are 24 bpp and 16 bpp without a palette, 8 bpp with 256 entries and 4 bpp
    // with 16.
    static const struct {
        PixelFormat_t Format;
        CLUTFormat_t CLUTFormat;
        int Entries;
    } kinds[4] = {{1, 0, 0}, {3, 0, 0}, {4, 1, 256}, {5, 1, 16}};
    const int item = NewImageParamDlg->ColorCountComboBox->currentIndex();
    // With no item selected Qt reports -1; that, or an index past 3, falls back to row 0.
    const auto& kind = kinds[item >= 0 && item < 4 ? item : 0];
    const int height = StrToInt(NewImageParamDlg->HeightEdit->text());
    const int width = StrToInt(NewImageParamDlg->WidthEdit->text());
    // The largest side an RQF file can hold.
    if (height < 1 || height > 32767) {
        MessageDlg(QStringLiteral("イメージの高さが正しくありません"), mtError, mbOK);
        return;
    }
    // Reached only with a valid height, so when both sides are wrong the user sees the height
    // message alone.
    if (width < 1 || width > 32767) {
        MessageDlg(QStringLiteral("イメージの幅が正しくありません"), mtError, mbOK);
        return;
    }
    auto image = std::make_unique<PixelData_t>();
    // Any non-zero result counts as lack of memory. The unique_ptr frees the image as the
    // exception leaves.
    if (image->Create(width, height, kind.Format, kind.CLUTFormat, kind.Entries) != 0)
        throw std::bad_alloc();
    OpenNewImageWindow(std::move(image));
}

void TAppDM::ActFileOpenExecute(TAction*) {
    ReadLastOpened(*OpenDlg);
    if (!OpenDlg->Execute(AppMainForm))
        return;
    // One folder is remembered per run, that of the first file. It is stored before anything
    // opens, so it is kept even when no file loads.
    WriteLastOpened(OpenDlg->Files.first());
    const QStringList files = OpenDlg->Files;
    for (const QString& file : files) {
        // The chosen filter beats the extension: a .bmp picked under filter 1 still goes to
        // OpenRQFFile. Only the last filter leaves the choice to OpenImageFile.
        switch (OpenDlg->FilterIndex) {
        case 1:
            OpenRQFFile(file);
            break;
        case 2:
            OpenTIM2File(file);
            break;
        case 3:
            OpenBMPFile(file);
            break;
        case 4:
            OpenTGAFile(file);
            break;
        default:
            OpenImageFile(file);
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Openers

void TAppDM::OpenRQFFile(const QString& path) {
    Guarded(path, [&] {
        auto stream = OpenImageStream(path);
        PixelData_t* levels[8] = {};
        int count = 0;
        if (!LoadRQF(stream.get(), levels, &count))
            return;
        // All eight slots are taken over before any window is made, so if opening one throws, the
        // levels still waiting are freed. The array starts zeroed, so slots that were not filled
        // hold null.
        std::array<std::unique_ptr<PixelData_t>, 8> owned;
        for (int i = 0; i < 8; ++i)
            owned[i].reset(levels[i]);
        stream.reset();
        const QString base = ExtractFileName(path);
        for (int i = 0; i < count && i < 8; ++i) {
            TPixelViewForm* view = OpenImageWindow(std::move(owned[i]), path);
            // CaptionText reads UntitledName when the empty name is set below, so this must come
            // first. Level 0 of tex.rqf is captioned *tex.rqf* mipmap[0], followed by size and
            // depth.
            view->UntitledName = QStringLiteral("*") + base + QStringLiteral("* mipmap[") +
                                 QString::number(i) + QLatin1Char(']');
            view->SetFileName(QString());
        }
    });
}

void TAppDM::OpenTIM2File(const QString& path) {
    Guarded(path, [&] {
        auto stream = OpenImageStream(path);
        std::unique_ptr<PixelData_t> image(LoadTIM2(stream.get()));
        stream.reset();
        // If the loader returns null without throwing, no window opens and no message appears. The
        // BMP and TGA openers follow the same steps.
        if (image)
            OpenImageWindow(std::move(image), path);
    });
}

void TAppDM::OpenBMPFile(const QString& path) {
    Guarded(path, [&] {
        auto stream = OpenImageStream(path);
        std::unique_ptr<PixelData_t> image(LoadBMP(stream.get()));
        stream.reset();
        if (image)
            OpenImageWindow(std::move(image), path);
    });
}

void TAppDM::OpenTGAFile(const QString& path) {
    Guarded(path, [&] {
        auto stream = OpenImageStream(path);
        std::unique_ptr<PixelData_t> image(LoadTGA(stream.get()));
        stream.reset();
        if (image)
            OpenImageWindow(std::move(image), path);
    });
}

void TAppDM::OpenImageFile(const QString& path) {
    // Dropped and command-line files arrive here too. The extension alone decides; a name such as
    // a.png gets the message and is not opened.
    const QString ext = ExtractFileExt(path);
    if (SameExtension(ext, QStringLiteral(".rqf")))
        OpenRQFFile(path);
    else if (SameExtension(ext, QStringLiteral(".tm2")))
        OpenTIM2File(path);
    else if (SameExtension(ext, QStringLiteral(".bmp")))
        OpenBMPFile(path);
    else if (SameExtension(ext, QStringLiteral(".tga")))
        OpenTGAFile(path);
    else
        MessageDlg(path + QStringLiteral("のフォーマットが特定できません"), mtError, mbOK);
}
