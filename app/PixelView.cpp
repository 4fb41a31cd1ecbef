/*
 * Runs the window of one image: a tool bar, the pixel control, a palette panel, and the window's
 * own actions and menus, all inside a sub-window of the frame. Initialize builds these without an
 * image; SetPixelData then passes the image to the controls, shows the window and sizes it, and
 * SetFileName builds the caption. Commands arrive through the actions that BindCommands connects
 * to member functions, and most state they work on, such as zoom, display mode and palette set,
 * lives in PixelImage. OpenImageWindow and OpenNewImageWindow perform these steps in the right
 * order for the data module.
 */
#include "app/PixelView.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/AppDAT.h"
#include "app/AppMain.h"
#include "controls/CLUTImage.h"
#include "controls/PixelImage.h"
#include "dialogs/ImageInfo.h"
#include "dialogs/ZoomRateDlg.h"
#include "image/PixelData.h"
#include "platform/ActionList.h"
#include "platform/Application.h"
#include "platform/FileDialog.h"
#include "platform/Form.h"
#include "platform/KeyState.h"
#include "platform/MenuMerge.h"
#include "platform/SystemMetrics.h"

namespace {

constexpr int CoolBarHeight = 30; // the tool bar's band as the window's size counts it
constexpr int PanelWidth = 393;   // the palette panel, which the window's width makes room for

// An 8 x 8 triangle pointing left or right, for the palette panel's buttons.
QIcon Triangle(bool right) {
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const QPolygon shape = right ? QPolygon({QPoint(2, 0), QPoint(6, 4), QPoint(2, 8)})
                                 : QPolygon({QPoint(6, 0), QPoint(2, 4), QPoint(6, 8)});
    p.drawPolygon(shape);
    return QIcon(pixmap);
}

// Qt takes "[*]" in a title for the modified mark; doubled it stands for itself.
QString EscapeTitle(const QString& title) {
    QString escaped = title;
    escaped.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return escaped;
}

// An unknown format gives an empty text, and the caption then shows the size alone. Each text
// brings its own leading space.
QString DepthText(int format) {
    switch (format) {
    case 1:
        return QStringLiteral(" 24bpp");
    case 2:
        return QStringLiteral(" 32bpp");
    case 3:
        return QStringLiteral(" 16bpp");
    case 4:
        return QStringLiteral(" 8bpp");
    case 5:
        return QStringLiteral(" 4bpp");
    default:
        return {};
    }
}

} // namespace

// The owner is not used as parent: Initialize puts the widget into a sub-window, which becomes its
// parent. Without a frame the widget stays on its own.
TPixelViewForm::TPixelViewForm(QWidget* owner) : QWidget(nullptr) {
    Q_UNUSED(owner);
    Initialize();
}

TPixelViewForm::TPixelViewForm(QWidget* owner, const QString& fileName, PixelData_t* image)
    : TPixelViewForm(owner) {
    // The image comes first because the caption built by SetFileName reads its size and depth.
    SetPixelData(image);
    SetFileName(fileName);
}

TPixelViewForm::~TPixelViewForm() {
    // The view owns the image.
    if (PixelImage) {
        delete PixelImage->PixelData;
        // The control is a child widget and is destroyed only after this body, so it must not keep
        // a pointer to the deleted image.
        PixelImage->PixelData = nullptr;
    }
}

// Builds the window without an image. Actions must exist before the tool bar, the panel and the
// menus, which take their pointers, and PixelImage before BindCommands, because update handlers
// such as ActViewModeUpdate use it without a test.
void TPixelViewForm::Initialize() {
    setObjectName(QStringLiteral("PixelViewForm"));
    setFont(FormFont());
    // The window takes the focus when it becomes active, so its own shortcuts reach it.
    setFocusPolicy(Qt::StrongFocus);
    UntitledName = QStringLiteral("*新規イメージ*");

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    CoolBar = new QWidget(this);
    CoolBar->setObjectName(QStringLiteral("CoolBar"));
    CoolBar->setFixedHeight(CoolBarHeight);
    column->addWidget(CoolBar);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row, 1);

    PixelImage = new TPixelImage(this);
    PixelImage->setObjectName(QStringLiteral("PixelImage"));
    row->addWidget(PixelImage, 1);
    CLUTPanel = new QFrame(this);
    CLUTPanel->setObjectName(QStringLiteral("CLUTPanel"));
    CLUTPanel->setFixedWidth(PanelWidth);
    CLUTPanel->hide();
    row->addWidget(CLUTPanel);

    CreateActions();
    CreateToolBar();
    CreatePalettePanel();
    CreateMenus();
    BindCommands();

    CLUTImage = new TCLUTImage(CLUTPanel);
    CLUTImage->setObjectName(QStringLiteral("CLUTImage"));
    // The control strip is 35 high, so the grid at 28 overlaps its last 7 rows; raise puts the
    // grid on top.
    CLUTImage->move(0, 28);
    CLUTImage->raise();
    CLUTImage->PixelImage = PixelImage;

    OpenDlg = std::make_unique<TFileDialog>(TFileDialog::Open);
    OpenDlg->Title = QStringLiteral("画像イメージのオープン");
    OpenDlg->Filter = QStringLiteral("Text File (*.txt)|*.txt|All Files (*.*)|*.*");
    OpenDlg->Options = ofHideReadOnly | ofFileMustExist | ofEnableSizing;
    ExportCLUT = std::make_unique<TFileDialog>(TFileDialog::Save);
    ExportCLUT->Title = QStringLiteral("ExportCLUT");
    ExportCLUT->DefaultExt = QStringLiteral("txt");
    ExportCLUT->Filter = QStringLiteral("Text File|*.txt|All File|*.*");
    ExportCLUT->Options = ofOverwritePrompt | ofHideReadOnly | ofEnableSizing;

    // The window is a child of the frame's area from the start, hidden until it has an image.
    if (AppMainForm && AppMainForm->MDIClient) {
        // Sub stays null when there is no frame, so code that uses it has to test it.
        Sub = new QMdiSubWindow;
        Sub->setObjectName(QStringLiteral("PixelViewWindow"));
        Sub->setWidget(this);
        // Closing the sub-window deletes it together with this view and its image. A view pointer
        // kept elsewhere dangles from then on unless it is a QPointer.
        Sub->setAttribute(Qt::WA_DeleteOnClose);
        if (AppDM && !AppDM->EnableImageList.isEmpty())
            Sub->setWindowIcon(AppDM->EnableImageList[0]);
        // Lets eventFilter see the sub-window's close request before the sub-window does.
        Sub->installEventFilter(this);
        resize(607, 428);
    }
}

// One table describes the window's actions, and the loop below turns each row into a TAction and
// stores it in the member that Field points to. A new command needs a row here and, to get its
// handlers, a call to bind in BindCommands.
void TPixelViewForm::CreateActions() {
    LocalActList = new TActionList(this);
    struct Def {
        TAction** Field;
        const char* Name;
        const char* Category;
        QString Caption;
        // For the view modes this is the display mode itself, 0 to 3, which ActViewModeExecute
        // passes to SetDispMode; the other rows leave it 0.
        int Tag;
        int Image;
        QKeySequence Key;
    };
    const Def defs[] = {
        {&ActFileSave, "ActFileSave", "File", QStringLiteral("保存(&S)"), 0, 3,
         QKeySequence(Qt::CTRL | Qt::Key_S)},
        {&ActFileSaveAs, "ActFileSaveAs", "File", QStringLiteral("名前を付けて保存(&A)"), 0, -1,
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {&ActLocalClose, "ActLocalClose", "", QStringLiteral("閉じる(&C)"), 0, -1, {}},
        {&ActViewModeRGB, "ActViewModeRGB", "View", QStringLiteral("RGB表示(&R)"), 0, -1, {}},
        {&ActViewModeBlend,
         "ActViewModeBlend",
         "View",
         QStringLiteral("アルファ値ブレンド表示(&B)"),
         1,
         -1,
         {}},
        {&ActViewModeAlpha,
         "ActViewModeAlpha",
         "View",
         QStringLiteral("アルファ値表示(&A)"),
         2,
         -1,
         {}},
        {&ActViewModeAlphaX,
         "ActViewModeAlphaX",
         "View",
         QStringLiteral("アルファ値特殊表示(&S)"),
         3,
         -1,
         {}},
        {&ActViewZoomIn, "ActViewZoomIn", "View", QStringLiteral("拡大(&I)"), 0, 4, {}},
        {&ActViewZoomOut, "ActViewZoomOut", "View", QStringLiteral("縮小(&O)"), 0, 5, {}},
        {&ActEditCut, "ActEditCut", "Edit", QStringLiteral("切り取り(&T)"), 0, -1,
         QKeySequence(Qt::CTRL | Qt::Key_X)},
        {&ActEditCopy, "ActEditCopy", "Edit", QStringLiteral("コピー(&C)"), 0, -1,
         QKeySequence(Qt::CTRL | Qt::Key_C)},
        {&ActEditPaste, "ActEditPaste", "Edit", QStringLiteral("張り付け(&P)"), 0, -1,
         QKeySequence(Qt::CTRL | Qt::Key_V)},
        {&ActImageCnvIndex,
         "ActImageCnvIndex",
         "Image",
         QStringLiteral("インデックスカラー化(&I)"),
         0,
         -1,
         {}},
        {&ActImageCnvDirect,
         "ActImageCnvDirect",
         "Image",
         QStringLiteral("ダイレクトカラー化(&D)"),
         0,
         -1,
         {}},
        {&ActPaletLoad,
         "ActPaletLoad",
         "Palet",
         QStringLiteral("パレットの読み込み(&L)"),
         0,
         -1,
         {}},
        {&ActPaletSave,
         "ActPaletSave",
         "Palet",
         QStringLiteral("パレットの保存(&S)..."),
         0,
         -1,
         {}},
        {&ActPaletAppend,
         "ActPaletAppend",
         "Palet",
         QStringLiteral("パレットの追加読み込み(&A)..."),
         0,
         -1,
         {}},
        {&ActPaletNumUp, "ActPaletNumUp", "Palet", QString(), 0, -1, {}},
        {&ActPaletNumDown, "ActPaletNumDown", "Palet", QString(), 0, -1, {}},
        {&ActPaletDelete,
         "ActPaletDelete",
         "Palet",
         QStringLiteral("パレットセットの削除(&D)"),
         0,
         -1,
         {}},
        {&ActPaletCountUseColor,
         "ActPaletCountUseColor",
         "Palet",
         QStringLiteral("使用色数のカウント(&C)"),
         0,
         -1,
         {}},
        {&ActImageSetOpaque,
         "ActImageSetOpaque",
         "Image",
         QStringLiteral("不透明化(&Q)"),
         0,
         -1,
         {}},
        {&ActImageCnv256Color,
         "ActImageCnv256Color",
         "Image",
         QStringLiteral("256カラー化"),
         0,
         6,
         {}},
        {&ActImageCnv16Color,
         "ActImageCnv16Color",
         "Image",
         QStringLiteral("16色カラー化"),
         0,
         7,
         {}},
        {&ActViewImageInfo,
         "ActViewImageInfo",
         "View",
         QStringLiteral("イメージの情報(&F)..."),
         0,
         -1,
         {}},
        {&ActImageCnvRGBA, "ActImageCnvRGBA", "Image", QStringLiteral("ActImageCnvRGBA"), 0, 8, {}},
        {&ActAlphaTo1, "ActAlphaTo1", "Image", QStringLiteral("ActAlphaTo1"), 0, 9, {}},
        {&ActionArrangeCLUT,
         "ActionArrangeCLUT",
         "Image",
         QStringLiteral("ActionArrangeCLUT"),
         0,
         10,
         {}},
        {&ActionAdjustCLUT,
         "ActionAdjustCLUT",
         "Image",
         QStringLiteral("ActionAdjustCLUT"),
         0,
         11,
         {}},
        {&ActionExportCLUT,
         "ActionExportCLUT",
         "Image",
         QStringLiteral("ActionExportCLUT"),
         0,
         12,
         {}},
    };
    for (const Def& d : defs) {
        TAction* a = LocalActList->Add(QString::fromLatin1(d.Name), d.Caption,
                                       QString::fromLatin1(d.Category));
        a->Tag = d.Tag;
        a->ImageIndex = d.Image;
        // Only rows with a key are added to the widget, since Qt judges a shortcut's context by
        // the widgets its action belongs to.
        if (!d.Key.isEmpty()) {
            a->setShortcut(d.Key);
            // Each window's keys act on that window only.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
        *d.Field = a;
    }
    ActViewModeRGB->SetChecked(true);
    ActViewZoomIn->Hint = QStringLiteral("拡大");
    ActViewZoomOut->Hint = QStringLiteral("縮小");
    if (AppDM)
        LocalActList->SetImages(AppDM->EnableImageList);
}

void TPixelViewForm::CreateToolBar() {
    auto* band = new QHBoxLayout(CoolBar);
    band->setContentsMargins(2, 2, 2, 2);
    band->setSpacing(0);
    ToolBar1 = new QToolBar(CoolBar);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->setFixedHeight(26);
    band->addWidget(ToolBar1);
    band->addStretch(1);
    auto add = [this](TAction* action) {
        ToolBar1->addAction(action);
        // A button shows its action's hint as its tip; without a hint it shows none, not the
        // action's caption.
        action->setToolTip(action->Hint);
        if (QWidget* button = ToolBar1->widgetForAction(action)) {
            button->setObjectName(action->objectName() + QStringLiteral("Button"));
            // Qt falls back to an action's text when its tool tip is empty, so clearing the tip is
            // not enough. The filter makes eventFilter swallow the button's ToolTip event instead.
            if (action->Hint.isEmpty())
                button->installEventFilter(this);
        }
    };
    auto separator = [this] {
        auto* gap = new QWidget(ToolBar1);
        gap->setFixedWidth(8);
        ToolBar1->addWidget(gap);
    };
    add(ActViewZoomIn);
    add(ActViewZoomOut);
    separator();
    add(ActImageCnv256Color);
    add(ActImageCnv16Color);
    add(ActImageCnvRGBA);
    separator();
    add(ActAlphaTo1);
    add(ActionArrangeCLUT);
    separator();
    add(ActionExportCLUT);
    add(ActionAdjustCLUT);
}

void TPixelViewForm::CreatePalettePanel() {
    PaletControlPanel = new QFrame(CLUTPanel);
    PaletControlPanel->setObjectName(QStringLiteral("PaletControlPanel"));
    PaletControlPanel->setGeometry(0, 0, PanelWidth, 35);
    PaletNumTag = new QLabel(QStringLiteral("Palette Num:"), PaletControlPanel);
    PaletNumTag->setObjectName(QStringLiteral("PaletNumTag"));
    PaletNumTag->move(10, 10);
    PaletNumTag->adjustSize();
    PaletNumInfo = new QLabel(QStringLiteral("0(1)"), PaletControlPanel);
    PaletNumInfo->setObjectName(QStringLiteral("PaletNumInfo"));
    PaletNumInfo->setGeometry(100, 5, 61, 25);
    PaletNumInfo->setFrameStyle(QFrame::Box | QFrame::Plain);
    PaletNumInfo->setAlignment(Qt::AlignCenter);
    // A label does not fill its own background by default, so without this the white set below
    // would not show.
    PaletNumInfo->setAutoFillBackground(true);
    QPalette pal = PaletNumInfo->palette();
    pal.setColor(QPalette::Window, Qt::white);
    PaletNumInfo->setPalette(pal);
    PaletNumDownButton = new QToolButton(PaletControlPanel);
    PaletNumDownButton->setObjectName(QStringLiteral("PaletNumDownButton"));
    PaletNumDownButton->setGeometry(163, 5, 20, 25);
    // The button follows its action from here on: icon, enabled state and click all go through
    // ActPaletNumDown.
    PaletNumDownButton->setDefaultAction(ActPaletNumDown);
    ActPaletNumDown->setIcon(Triangle(false));
    PaletNumUpButton = new QToolButton(PaletControlPanel);
    PaletNumUpButton->setObjectName(QStringLiteral("PaletNumUpButton"));
    PaletNumUpButton->setGeometry(183, 5, 20, 25);
    PaletNumUpButton->setDefaultAction(ActPaletNumUp);
    ActPaletNumUp->setIcon(Triangle(true));
    for (QToolButton* b : {PaletNumDownButton, PaletNumUpButton}) {
        b->setAutoRaise(true);
        b->setIconSize(QSize(8, 8));
    }
}

// The window shows no menu bar of its own; while it is current, the frame's UpdateMenuBar merges
// this menu with the data module's. New, Open and Exit are the data module's own actions, so they
// behave the same in either menu, and they are left out when AppDM is null.
void TPixelViewForm::CreateMenus() {
    LocalMainMenu = new TMainMenu(this);
    QMenu* file = LocalMainMenu->AddMenu(QStringLiteral("FileMenu"), QStringLiteral("&File"), 0);
    if (AppDM) {
        TMainMenu::AddActionItem(file, AppDM->ActFileNew);
        TMainMenu::AddActionItem(file, AppDM->ActFileOpen);
    }
    TMainMenu::AddItem(file, QStringLiteral("Save1"), QStringLiteral("&Save"), ActFileSave);
    TMainMenu::AddItem(file, QStringLiteral("SaveAs1"), QStringLiteral("Save &As..."),
                       ActFileSaveAs);
    TMainMenu::AddSeparator(file);
    TMainMenu::AddClickItem(file, QStringLiteral("Close1"), QStringLiteral("&Close"), {});
    TMainMenu::AddSeparator(file);
    if (AppDM)
        TMainMenu::AddActionItem(file, AppDM->ActAppExit);

    QMenu* edit = LocalMainMenu->AddMenu(QStringLiteral("EditMenu"), QStringLiteral("&Edit"), 1);
    TMainMenu::AddItem(edit, QStringLiteral("Cut1"), QStringLiteral("Cu&t"), ActEditCut);
    TMainMenu::AddItem(edit, QStringLiteral("Copy1"), QStringLiteral("&Copy"), ActEditCopy);
    TMainMenu::AddItem(edit, QStringLiteral("P1"), QStringLiteral("&Paste"), ActEditPaste);

    QMenu* view = LocalMainMenu->AddMenu(QStringLiteral("ShowMenu"), QStringLiteral("&View"), 3);
    TMainMenu::AddItem(view, QStringLiteral("MenuItemViewModrRGB"), QStringLiteral("View &RGB"),
                       ActViewModeRGB);
    TMainMenu::AddItem(view, QStringLiteral("MenuItemViewModeBlend"),
                       QStringLiteral("View Alpha &Blend"), ActViewModeBlend);
    TMainMenu::AddItem(view, QStringLiteral("MenuItemViewModeAlpha"),
                       QStringLiteral("View &Alpha values"), ActViewModeAlpha);
    TMainMenu::AddItem(view, QStringLiteral("MenuItemViewModeAlphaX"),
                       QStringLiteral("View Alpha &Special values"), ActViewModeAlphaX);
    TMainMenu::AddSeparator(view);
    TMainMenu::AddItem(view, QStringLiteral("I1"), QStringLiteral("Zoom &In"), ActViewZoomIn);
    TMainMenu::AddItem(view, QStringLiteral("O1"), QStringLiteral("Zoom &Out"), ActViewZoomOut);
    TMainMenu::AddClickItem(view, QStringLiteral("MenuItemSetZoomRate"),
                            QStringLiteral("Set &Zoom Ratio..."),
                            [this] { MenuItemSetZoomRateClick(); });
    TMainMenu::AddSeparator(view);
    TMainMenu::AddItem(view, QStringLiteral("ActViewImageInfo1"),
                       QStringLiteral("Image Properties..."), ActViewImageInfo);

    QMenu* image = LocalMainMenu->AddMenu(QStringLiteral("I2"), QStringLiteral("&Image"), 4);
    TMainMenu::AddItem(image, QStringLiteral("I3"), QStringLiteral("Make &Indexed Color"),
                       ActImageCnvIndex);
    TMainMenu::AddItem(image, QStringLiteral("D1"), QStringLiteral("Make &Direct Color"),
                       ActImageCnvDirect);
    TMainMenu::AddItem(image, QStringLiteral("Q1"), QStringLiteral("Make &Opaque Color"),
                       ActImageSetOpaque);

    QMenu* palet = LocalMainMenu->AddMenu(QStringLiteral("P2"), QStringLiteral("&Pallete"), 5);
    TMainMenu::AddItem(palet, QStringLiteral("N4"), QStringLiteral("&Load Palette"), ActPaletLoad);
    TMainMenu::AddItem(palet, QStringLiteral("S1"), QStringLiteral("&Save Palette"), ActPaletSave);
    TMainMenu::AddItem(palet, QStringLiteral("A1"), QStringLiteral("&Append Palette..."),
                       ActPaletAppend);
    TMainMenu::AddSeparator(palet);
    TMainMenu::AddItem(palet, QStringLiteral("D2"), QStringLiteral("&Delete Palette settings"),
                       ActPaletDelete);
    TMainMenu::AddSeparator(palet);
    TMainMenu::AddItem(palet, QStringLiteral("C1"), QStringLiteral("Check used color count"),
                       ActPaletCountUseColor);
}

void TPixelViewForm::BindCommands() {
    // A null member pointer leaves that side of the action unset. The lambdas copy the member
    // pointer instead of referring to bind's parameters, because they run long after bind has
    // returned.
    auto bind = [this](TAction* action, void (TPixelViewForm::*execute)(TAction*),
                       void (TPixelViewForm::*update)(TAction*)) {
        if (execute)
            action->OnExecute = [this, execute](TAction* sender) { (this->*execute)(sender); };
        if (update)
            action->OnUpdate = [this, update](TAction* sender) { (this->*update)(sender); };
    };
    using F = TPixelViewForm;
    // The four modes share one pair of handlers and are told apart by Tag.
    for (TAction* mode : {ActViewModeRGB, ActViewModeBlend, ActViewModeAlpha, ActViewModeAlphaX})
        bind(mode, &F::ActViewModeExecute, &F::ActViewModeUpdate);
    bind(ActViewZoomIn, &F::ActViewZoomInExecute, &F::ActViewZoomInUpdate);
    bind(ActViewZoomOut, &F::ActViewZoomOutExecute, &F::ActViewZoomOutUpdate);
    // There is no update handler here, so the command checks for an image itself when it runs.
    bind(ActViewImageInfo, &F::ActViewImageInfoExecute, nullptr);
    bind(ActFileSaveAs, &F::ActFileSaveAsExecute, nullptr);
    bind(ActImageCnvIndex, &F::ActImageCnvIndexExecute, &F::ActImageCnvIndexUpdate);
    // The three conversions to indexed colour share one update handler, so they are enabled under
    // the same condition.
    bind(ActImageCnv256Color, &F::ActImageCnv256ColorExecute, &F::ActImageCnvIndexUpdate);
    bind(ActImageCnv16Color, &F::ActImageCnv16ColorExecute, &F::ActImageCnvIndexUpdate);
    bind(ActPaletLoad, &F::ActPaletLoadExecute, &F::ActPaletLoadUpdate);
    bind(ActPaletAppend, &F::ActPaletAppendExecute, &F::ActPaletLoadUpdate);
    bind(ActPaletNumUp, &F::ActPaletNumUpExecute, &F::ActPaletNumUpUpdate);
    bind(ActPaletNumDown, &F::ActPaletNumDownExecute, &F::ActPaletNumDownUpdate);
    bind(ActPaletDelete, &F::ActPaletDeleteExecute, &F::ActPaletDeleteUpdate);
    bind(ActPaletCountUseColor, &F::ActPaletCountUseColorExecute, nullptr);
    bind(ActImageSetOpaque, &F::ActImageSetOpaqueExecute, &F::ActImageSetOpaqueUpdate);
    bind(ActImageCnvRGBA, &F::ActImageCnvRGBAExecute, &F::ActImageCnvRGBAUpdate);
    bind(ActAlphaTo1, &F::ActAlphaTo1Execute, &F::ActAlphaTo1Update);
    bind(ActionArrangeCLUT, &F::ActArrangeCLUTExcute, &F::ActArrangeCLUTUpdate);
    bind(ActionAdjustCLUT, &F::ActAdjustCLUTExcute, &F::ActAdjustCLUTUpdate);
    bind(ActionExportCLUT, &F::ActionExportCLUTExcute, &F::ActionExportCLUTUpdate);
    LocalActList->UpdateActions();
}

// ---------------------------------------------------------------------------------------------
// Image and caption

PixelData_t* TPixelViewForm::Image() const {
    return PixelImage ? PixelImage->GetPixelData() : nullptr;
}

// Takes over the image; null changes nothing. The panel's visibility is set before FitWindowSize,
// which counts the panel's width, and ShowInFrame also comes before it, so that the real window
// frame can be measured. The actions are updated last because their state depends on the image.
void TPixelViewForm::SetPixelData(PixelData_t* image) {
    if (!image)
        return;
    // Lent only: the image keeps owning its palette. An image without one passes null, and the
    // next line hides the panel.
    CLUTImage->SetCLUT(image->CLUT.get());
    CLUTPanel->setVisible(image->CLUT != nullptr);
    PixelImage->SetPixelData(image, image->HasAlpha() ? TPixelImage::ModeBlend : -1);
    ShowInFrame();
    FitWindowSize();
    UpdatePaletNumInfo();
    LocalActList->UpdateActions();
}

void TPixelViewForm::ShowInFrame() {
    // A window that is already in an area is not added again. AppMainForm needs no test, because
    // Sub is created only when the frame exists.
    if (!Sub || Sub->mdiArea())
        return;
    AppMainForm->AddImageWindow(Sub);
}

// A 64 x 32 image of format 4 with the name a.bmp gives "a.bmp - [64x32 8bpp]". The name is shown
// as stored, with its folder if it has one.
QString TPixelViewForm::CaptionText() const {
    const PixelData_t* image = Image();
    QString caption = FileName.isEmpty() ? UntitledName : FileName;
    if (image)
        caption += QStringLiteral(" - [") + QString::number(image->Width) + QLatin1Char('x') +
                   QString::number(image->Height) + DepthText(image->Format) + QLatin1Char(']');
    return caption;
}

void TPixelViewForm::SetFileName(const QString& name) {
    // FileName starts out empty, so an empty name in the first call changes nothing and builds no
    // caption. A new UntitledName likewise shows only at the next real change of name.
    if (name == FileName)
        return;
    FileName = name;
    const QString caption = EscapeTitle(CaptionText());
    setWindowTitle(caption);
    if (Sub)
        Sub->setWindowTitle(caption);
}

// ---------------------------------------------------------------------------------------------
// Size

QSize TPixelViewForm::FrameExtent() const {
    // Measured from the real sub-window once it has laid out its frame and caption.
    if (Sub && Sub->widget() == this && Sub->mdiArea()) {
        const QSize outer = Sub->size();
        const QSize inner = size();
        // A sub-window that is not larger than its content in both directions has no usable frame
        // size yet, so the estimate from the system metrics is used instead.
        if (outer.width() > inner.width() && outer.height() > inner.height())
            return outer - inner;
    }
    return QSize(GetSystemMetrics(SM_CXFRAME) * 2 + 4 * GetSystemMetrics(SM_CXBORDER),
                 GetSystemMetrics(SM_CYFRAME) * 2 + GetSystemMetrics(SM_CYCAPTION) +
                     4 * GetSystemMetrics(SM_CYBORDER));
}

QSize TPixelViewForm::CalcWindowSize(const PixelData_t* image, bool panelShown,
                                     int zoomRate) const {
    // zoomRate is a fixed-point factor with 12 fraction bits: 4096 is 1:1, and 8192 shows 100
    // pixels as 200. The product is taken in 64 bits because a large side at a high rate can
    // exceed 32.
    const qint64 shownW = (qint64(image->Width) * zoomRate) >> 12;
    const qint64 shownH = (qint64(image->Height) * zoomRate) >> 12;
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    const QSize frame = FrameExtent();
    // Room for the whole panel, not only its grid: else the panel covers part of the image.
    qint64 width = shownW + 2 + (panelShown ? PanelWidth : 0) + bar + frame.width();
    qint64 client = shownH + 2 + GetSystemMetrics(SM_CYHSCROLL);
    if (panelShown && client < 330)
        client = 330;
    // With scroll bars of 16 and a frame of 12 x 32, a 256 x 256 image at 1:1 with the panel needs
    // 256 + 2 + 393 + 16 + 12 = 679 across. The client height 256 + 2 + 16 = 274 is raised to 330,
    // and the tool bar and frame make it 330 + 30 + 32 = 392.
    qint64 height = client + CoolBarHeight + frame.height();
    // Caps each side at 16777216, so that it fits an int and the sums with a window position in
    // FitWindowSize have room to spare.
    const qint64 limit = 1 << 24;
    return QSize(int(std::min(width, limit)), int(std::min(height, limit)));
}

// Fits the window to the image at its present zoom: the top left corner stays, the size is trimmed
// to the frame, and the minimum is applied last. Without an image or a sub-window nothing happens.
void TPixelViewForm::FitWindowSize() {
    const PixelData_t* image = Image();
    if (!image || !Sub)
        return;
    // A maximised window keeps filling the frame.
    if (Sub->isMaximized())
        return;
    // isVisibleTo asks whether the panel would show along with this window, so the answer holds
    // even while the window itself is not on screen.
    QSize size = CalcWindowSize(image, CLUTPanel->isVisibleTo(this), PixelImage->ZoomRate);
    int width = size.width(), height = size.height();
    const int left = Sub->x(), top = Sub->y();
    if (AppMainForm) {
        // Keeps 4 pixels free at the far edge. With left 48, width 800 and a client width of 779
        // the excess is 73; the width becomes 727 and the window ends at 775.
        const int excessW = left + width - AppMainForm->ClientWidth() + 4;
        if (excessW > 0)
            width -= excessW;
        const int excessH = top + height - AppMainForm->ClientHeight() + 4;
        if (excessH > 0)
            height -= excessH;
    }
    // The minimum wins over the trimming, so a window near the frame's edge may still reach beyond
    // it. It also catches a width or height that was trimmed below zero.
    const QSize least = Sub->minimumSizeHint().expandedTo(Sub->minimumSize());
    width = std::max(width, least.width());
    height = std::max(height, least.height());
    Sub->setGeometry(left, top, width, height);
}

// ---------------------------------------------------------------------------------------------
// Palette sets

CLUT_t* TPixelViewForm::GetCLUT() const {
    return PixelImage->GetCLUT();
}

// The palette-set state lives in PixelImage; this getter and its neighbours only pass it on.
int TPixelViewForm::GetPaletNum() const {
    return PixelImage->GetPaletNum();
}

int TPixelViewForm::GetPaletCount() const {
    return PixelImage->GetPaletCount();
}

void TPixelViewForm::SetPaletNum(int n) {
    // PixelImage decides whether n is taken; on refusal nothing is redrawn. After a change both
    // the grid and the number box are refreshed here.
    if (!PixelImage->SetPaletNum(n))
        return;
    CLUTImage->update();
    UpdatePaletNumInfo();
}

void TPixelViewForm::UpdatePaletNumInfo() {
    PaletNumInfo->setText(QString::number(GetPaletNum()) + QStringLiteral(" (") +
                          QString::number(GetPaletCount()) + QLatin1Char(')'));
}

// ---------------------------------------------------------------------------------------------
// View modes, zoom

void TPixelViewForm::ActViewModeExecute(TAction* sender) {
    if (Image())
        PixelImage->SetDispMode(sender->Tag);
}

// The check mark is taken from DispMode, not from the last click, so it also follows a mode set
// elsewhere. Without alpha the four modes are greyed.
void TPixelViewForm::ActViewModeUpdate(TAction* sender) {
    sender->SetChecked(PixelImage->DispMode == sender->Tag);
    sender->SetEnabled(Image() && Image()->HasAlpha());
}

void TPixelViewForm::DispModeRadioButtonClick(TAction* sender) {
    ActViewModeExecute(sender);
}

void TPixelViewForm::ActViewZoomInExecute(TAction*) {
    if (!Image())
        return;
    PixelImage->ZoomIn();
    // GetKeyState is negative while the key is down, so the window is refitted unless Shift is
    // held; with Shift only the image's zoom changes and the window keeps its size.
    if (GetKeyState(VK_SHIFT) >= 0)
        FitWindowSize();
}

void TPixelViewForm::ActViewZoomOutExecute(TAction*) {
    if (!Image())
        return;
    PixelImage->ZoomOut();
    if (GetKeyState(VK_SHIFT) >= 0)
        FitWindowSize();
}

void TPixelViewForm::ActViewZoomInUpdate(TAction* sender) {
    sender->SetEnabled(Image() && PixelImage->CanZoomIn());
}

void TPixelViewForm::ActViewZoomOutUpdate(TAction* sender) {
    sender->SetEnabled(Image() && PixelImage->CanZoomOut());
}

// Any delta that is not above zero zooms out; wheelEvent passes only 120 or -120. Shift is taken
// from the wheel event here, and as in the zoom commands it keeps the window's size.
void TPixelViewForm::FormMouseWheel(Qt::KeyboardModifiers shift, int wheelDelta) {
    if (!Image())
        return;
    if (wheelDelta > 0)
        PixelImage->ZoomIn();
    else
        PixelImage->ZoomOut();
    if (!(shift & Qt::ShiftModifier))
        FitWindowSize();
}

void TPixelViewForm::wheelEvent(QWheelEvent* event) {
    const int dy = event->angleDelta().y();
    // Accepted in each case, so that the parent widgets do not get the wheel as well.
    event->accept();
    if (dy == 0)
        return; // a sideways scroll is no zoom
    // A notch of a mouse wheel is 120; a touchpad's small steps add up to one.
    if ((WheelRemainder > 0) != (dy > 0))
        WheelRemainder = 0;
    // Small steps are summed: 80 and then 100 make 180, which zooms once and keeps 60. A change of
    // direction has dropped the rest just before, so old steps do not hold back the new direction.
    WheelRemainder += dy;
    while (WheelRemainder >= 120 || WheelRemainder <= -120) {
        const int step = WheelRemainder > 0 ? 120 : -120;
        WheelRemainder -= step;
        CatchToErrorBox([&] { FormMouseWheel(event->modifiers(), step); });
    }
}

void TPixelViewForm::MenuItemSetZoomRateClick() {
    if (!ZoomRateSetDlg)
        return;
    // The dialog is one object for all image windows, so it is pointed at this window's control
    // before each run.
    ZoomRateSetDlg->PixelImage = PixelImage;
    ZoomRateSetDlg->ShowModal();
}

void TPixelViewForm::ActViewImageInfoExecute(TAction*) {
    if (ImageInfoForm && Image())
        ImageInfoForm->ShowInfo(this);
}

// Watches two kinds of object: the sub-window, for its close request, and tool buttons without a
// hint, for their tips. Returning true swallows the event.
bool TPixelViewForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip && watched != Sub)
        return true; // a tool button without a hint

    // Windows refuse to close while a long operation runs.
    if (event->type() == QEvent::Close && TBusyGuard::Active() && watched == Sub) {
        // Otherwise the sub-window would close and, through WA_DeleteOnClose, delete the view in
        // the middle of the operation. Returning true keeps the event from reaching it.
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------

TPixelViewForm* OpenImageWindow(std::unique_ptr<PixelData_t> image, const QString& fileName) {
    // The image must not be null: SetPixelData would return before ShowInFrame and the window
    // would stay hidden.
    auto* view = new TPixelViewForm(AppMainForm);
    QPointer<QMdiSubWindow> sub = view->SubWindow();
    try {
        // The window takes the image over at the call.
        view->SetPixelData(image.release());
        view->SetFileName(fileName);
    } catch (...) {
        // The sub-window owns the view as its widget, so deleting it removes both; the view is
        // deleted directly only when it has no sub-window. The exception then goes on to the
        // caller, and in the file openers Guarded reports an xlError_t.
        if (sub)
            delete sub.data();
        else
            delete view;
        throw;
    }
    // The sub-window keeps ownership; the pointer is good until that window closes.
    return view;
}

TPixelViewForm* OpenNewImageWindow(std::unique_ptr<PixelData_t> image) {
    // "0" first, so that the empty name is a change and builds the untitled caption.
    TPixelViewForm* view = OpenImageWindow(std::move(image), QStringLiteral("0"));
    view->SetFileName(QString());
    return view;
}
