#pragma once
// The image window: one image in its view, with a tool bar, a palette panel for indexed images,
// its own actions and menus, and every command that works on one image. The commands live in
// the source files beside this one, a family each.
#include <cstdint>
#include <memory>

#include <QMdiSubWindow>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "base/xlTypes.h"

class CLUT_t;
class PixelData_t;
class QFrame;
class QLabel;
class QMdiSubWindow;
class QToolBar;
class QToolButton;
class TAction;
class TActionList;
class TCLUTImage;
class TFileDialog;
class TMainMenu;
class TPixelImage;

class TPixelViewForm : public QWidget {
    Q_OBJECT
public:
    // A window without an image yet, made hidden; SetPixelData shows it.
    explicit TPixelViewForm(QWidget* owner);
    // A window of an opened file: shows image (taken over) and takes fileName as its name.
    TPixelViewForm(QWidget* owner, const QString& fileName, PixelData_t* image);
    ~TPixelViewForm() override;

    // Components.
    QWidget* CoolBar = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QFrame* CLUTPanel = nullptr;
    QFrame* PaletControlPanel = nullptr;
    QLabel* PaletNumTag = nullptr;
    QLabel* PaletNumInfo = nullptr;
    QToolButton* PaletNumDownButton = nullptr;
    QToolButton* PaletNumUpButton = nullptr;
    TActionList* LocalActList = nullptr;
    TMainMenu* LocalMainMenu = nullptr;
    std::unique_ptr<TFileDialog> OpenDlg;
    std::unique_ptr<TFileDialog> ExportCLUT;

    TAction* ActFileSave = nullptr;
    TAction* ActFileSaveAs = nullptr;
    TAction* ActLocalClose = nullptr;
    TAction* ActViewModeRGB = nullptr;
    TAction* ActViewModeBlend = nullptr;
    TAction* ActViewModeAlpha = nullptr;
    TAction* ActViewModeAlphaX = nullptr;
    TAction* ActViewZoomIn = nullptr;
    TAction* ActViewZoomOut = nullptr;
    TAction* ActEditCut = nullptr;
    TAction* ActEditCopy = nullptr;
    TAction* ActEditPaste = nullptr;
    TAction* ActImageCnvIndex = nullptr;
    TAction* ActImageCnvDirect = nullptr;
    TAction* ActPaletLoad = nullptr;
    TAction* ActPaletSave = nullptr;
    TAction* ActPaletAppend = nullptr;
    TAction* ActPaletNumUp = nullptr;
    TAction* ActPaletNumDown = nullptr;
    TAction* ActPaletDelete = nullptr;
    TAction* ActPaletCountUseColor = nullptr;
    TAction* ActImageSetOpaque = nullptr;
    TAction* ActImageCnv256Color = nullptr;
    TAction* ActImageCnv16Color = nullptr;
    TAction* ActViewImageInfo = nullptr;
    TAction* ActImageCnvRGBA = nullptr;
    TAction* ActAlphaTo1 = nullptr;
    TAction* ActionArrangeCLUT = nullptr;
    TAction* ActionAdjustCLUT = nullptr;
    TAction* ActionExportCLUT = nullptr;

    // Fields.
    TPixelImage* PixelImage = nullptr; // owns the shown image
    TCLUTImage* CLUTImage = nullptr;   // shows the image's palette
    QString FileName;                  // empty for a window without a file
    QString UntitledName;              // the caption while FileName is empty

    // The frame's sub-window that holds this form.
    QMdiSubWindow* SubWindow() const { return Sub; }

    void Initialize();
    // Shows image (taken over at the call); again with the same image it re-fits the window.
    void SetPixelData(PixelData_t* image);
    void SetFileName(const QString& name);
    // The outer size of a window showing image at zoomRate.
    QSize CalcWindowSize(const PixelData_t* image, bool panelShown, int zoomRate) const;
    void FitWindowSize();
    // The caption for the current name and image.
    QString CaptionText() const;

    // Palette sets.
    CLUT_t* GetCLUT() const;
    int GetPaletNum() const;
    int GetPaletCount() const;
    void SetPaletNum(int n);
    void UpdatePaletNumInfo();
    // The image shown; null before SetPixelData.
    PixelData_t* Image() const;

    // View modes, zoom, zoom rate and properties.
    void ActViewModeExecute(TAction* sender);
    void ActViewModeUpdate(TAction* sender);
    void DispModeRadioButtonClick(TAction* sender);
    void ActViewZoomInExecute(TAction* sender);
    void ActViewZoomOutExecute(TAction* sender);
    void ActViewZoomInUpdate(TAction* sender);
    void ActViewZoomOutUpdate(TAction* sender);
    // One zoom step per notch; Shift keeps the window's size.
    void FormMouseWheel(Qt::KeyboardModifiers shift, int wheelDelta);
    void MenuItemSetZoomRateClick();
    void ActViewImageInfoExecute(TAction* sender);

    // Save As (PixelViewSave.cpp).
    void ActFileSaveAsExecute(TAction* sender);

    // Palette sets (PixelViewPalet.cpp).
    void ActPaletNumUpUpdate(TAction* sender);
    void ActPaletNumUpExecute(TAction* sender);
    void ActPaletNumDownUpdate(TAction* sender);
    void ActPaletNumDownExecute(TAction* sender);
    void ActPaletDeleteUpdate(TAction* sender);
    void ActPaletDeleteExecute(TAction* sender);
    void ActPaletLoadUpdate(TAction* sender);
    void ActPaletLoadExecute(TAction* sender);
    void ActPaletAppendExecute(TAction* sender);
    void ActPaletCountUseColorExecute(TAction* sender);
    // A new palette read from the chosen file, or null.
    std::unique_ptr<CLUT_t> LoadPaletFile();
    bool CheckPaletSize(const CLUT_t* loaded);

    // Opaque and 32-bit conversion (PixelViewConvert.cpp).
    void ActImageSetOpaqueUpdate(TAction* sender);
    void ActImageSetOpaqueExecute(TAction* sender);
    void ActImageCnvRGBAUpdate(TAction* sender);
    void ActImageCnvRGBAExecute(TAction* sender);
    void ConvertToRGBA();

    // Colour reduction (PixelViewReduce.cpp).
    void ActImageCnvIndexUpdate(TAction* sender);
    void ActImageCnvIndexExecute(TAction* sender);
    void ActImageCnv256ColorExecute(TAction* sender);
    void ActImageCnv16ColorExecute(TAction* sender);
    void ReduceColor(char format, int colorCount);

    // Palette index tools (PixelViewCLUTTools.cpp).
    void ActAlphaTo1Update(TAction* sender);
    void ActAlphaTo1Execute(TAction* sender);
    void AlphaTo1();
    void ActArrangeCLUTUpdate(TAction* sender);
    void ActArrangeCLUTExcute(TAction* sender);
    void ArrangeCLUT(int count, const std::int32_t* table);

    // Palette text files (PixelViewCLUTText.cpp).
    void ActionExportCLUTExcute(TAction* sender);
    void ActionExportCLUTUpdate(TAction* sender);
    void ActAdjustCLUTExcute(TAction* sender);
    void ActAdjustCLUTUpdate(TAction* sender);

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateActions();
    void CreateToolBar();
    void CreatePalettePanel();
    void CreateMenus();
    void BindCommands();
    void ShowInFrame();
    // The parts of the window around the form: frame and caption.
    QSize FrameExtent() const;

    QPointer<QMdiSubWindow> Sub;
    int WheelRemainder = 0; // angle delta not yet turned into a zoom step
};

// Opens a new untitled window for image (taken over); when the window cannot be made, nothing
// is left behind and the exception passes on.
TPixelViewForm* OpenNewImageWindow(std::unique_ptr<PixelData_t> image);
// Opens a window for image (taken over) named fileName, as the file openers do; the same
// guarantee.
TPixelViewForm* OpenImageWindow(std::unique_ptr<PixelData_t> image, const QString& fileName);
