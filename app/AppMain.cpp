#include "app/AppMain.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "app/AppDAT.h"
#include "app/PixelView.h"
#include "platform/Application.h"
#include "platform/Form.h"
#include "platform/MenuMerge.h"
#include "platform/Registry.h"
#include "platform/WindowPlacement.h"

TAppMainForm* AppMainForm = nullptr;

namespace {

const QString PlacementKey = QStringLiteral("Software\\NORVIK\\KOVA\\WindowPlacement");

} // namespace

TAppMainForm::TAppMainForm(QWidget* owner) : QMainWindow(owner) {
    setObjectName(QStringLiteral("AppMainForm"));
    setWindowTitle(QStringLiteral("KOVA version 0.24"));
    setFont(FormFont());
    MDIClient = new QMdiArea(this);
    MDIClient->setObjectName(QStringLiteral("MDIClient"));
    MDIClient->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MDIClient->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MDIClient->setBackground(palette().color(QPalette::Dark));
    setCentralWidget(MDIClient);
    resize(783, 541);
    setAcceptDrops(true);
    connect(MDIClient, &QMdiArea::subWindowActivated, this, [this] { ScheduleMenuUpdate(); });
    // Quit follows the frame's close, not the last visible window.
    setAttribute(Qt::WA_QuitOnClose, false);
    const QStringList args = QCoreApplication::arguments();
    CommandLine = args.mid(1);
}

TAppMainForm::~TAppMainForm() {
    FormDestroy();
    // The area and its windows go after this part of the frame: they must no longer call it.
    for (QMdiSubWindow* sub : MDIClient->subWindowList())
        sub->disconnect(this);
    MDIClient->disconnect(this);
}

void TAppMainForm::FormCreate() {
    Registry reg;
    if (!reg.OpenKey(PlacementKey, false))
        return;
    if (!reg.ValueExists(QStringLiteral("data")))
        return;
    std::uint8_t record[WindowPlacement_t::Size] = {};
    int got = 0;
    try {
        got = reg.ReadBinaryData(QStringLiteral("data"), record, sizeof record);
    } catch (const ERegistryException&) {
        // A value of another kind or size is no record: the frame keeps its default place.
        return;
    }
    if (got == WindowPlacement_t::Size)
        SetWindowPlacement(this, WindowPlacement_t::FromBytes(record));
}

void TAppMainForm::FormDestroy() {
    if (Destroyed)
        return;
    Destroyed = true;
    const auto bytes = GetWindowPlacement(this).ToBytes();
    Registry reg;
    if (reg.OpenKey(PlacementKey, true))
        reg.WriteBinaryData(QStringLiteral("data"), bytes.data(), int(bytes.size()));
}

void TAppMainForm::FormShow() {
    if (FirstShown)
        return;
    FirstShown = true;
    // Opened once the frame is laid out and shown, outside the show event.
    QTimer::singleShot(0, this, [this] {
        CatchToErrorBox([this] {
            for (int i = 0; i < CommandLine.size(); ++i) {
                const QString arg = CommandLine[i];
                if (arg.isEmpty() || arg.startsWith(QLatin1Char('-')))
                    continue;
                AppDM->OpenImageFile(arg);
            }
        });
    });
}

void TAppMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    UpdateMenuBar();
    CatchToErrorBox([this] { FormShow(); });
}

void TAppMainForm::closeEvent(QCloseEvent* event) {
    if (TBusyGuard::Active()) {
        // The program closes when the running operation has ended.
        TBusyGuard::RequestClose();
        event->ignore();
        return;
    }
    event->accept();
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}

void TAppMainForm::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && !TBusyGuard::Active())
        event->acceptProposedAction();
}

void TAppMainForm::dropEvent(QDropEvent* event) {
    QStringList names;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            names << url.toLocalFile();
    event->acceptProposedAction();
    CatchToErrorBox([&] { WMDropFiles(names); });
}

void TAppMainForm::WMDropFiles(const QStringList& names) {
    // Every name is taken before any file opens.
    const QStringList list = names;
    for (const QString& name : list)
        AppDM->OpenImageFile(name);
}

int TAppMainForm::ClientWidth() const {
    return MDIClient->viewport()->width();
}

int TAppMainForm::ClientHeight() const {
    return MDIClient->viewport()->height();
}

void TAppMainForm::AddImageWindow(QMdiSubWindow* window) {
    // New windows are cascaded from the area's corner, as the window system places them.
    const QList<QMdiSubWindow*> windows = MDIClient->subWindowList();
    MDIClient->addSubWindow(window);
    int step = 0;
    if (!windows.isEmpty()) {
        const QPoint last = windows.last()->pos();
        step = last.y() / 24 + 1;
    }
    QPoint at(step * 24, step * 24);
    if (at.x() + 120 > ClientWidth() || at.y() + 120 > ClientHeight())
        at = QPoint(0, 0);
    window->move(at);
    window->show();
    connect(window, &QObject::destroyed, this, [this] { ScheduleMenuUpdate(); });
    MDIClient->setActiveSubWindow(window);
    ScheduleMenuUpdate();
}

void TAppMainForm::ScheduleMenuUpdate() {
    if (MenuUpdatePending)
        return;
    MenuUpdatePending = true;
    // Never rebuilt from inside one of its own menus' handlers.
    QTimer::singleShot(0, this, [this] {
        MenuUpdatePending = false;
        UpdateMenuBar();
    });
}

void TAppMainForm::UpdateMenuBar() {
    if (!AppDM)
        return;
    // A null activation (another window took the focus) keeps the current window's menus.
    QMdiSubWindow* current = MDIClient->currentSubWindow();
    if (!current && MergedWindow && MDIClient->subWindowList().contains(MergedWindow.data()))
        current = MergedWindow;
    TPixelViewForm* view = current ? qobject_cast<TPixelViewForm*>(current->widget()) : nullptr;
    MergedWindow = view ? current : nullptr;
    MergeMenus(menuBar(), AppDM->AppMainMenu, view ? view->LocalMainMenu : nullptr);
}
