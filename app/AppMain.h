#pragma once
// The frame: the multiple-document parent of every image window. It shows the data module's
// menu (merged with the active image window's), opens dropped files and the command line's,
// and keeps its placement between runs.
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStringList>

class QMdiArea;
class QMdiSubWindow;

class TAppMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TAppMainForm(QWidget* owner = nullptr);
    ~TAppMainForm() override;

    QMdiArea* MDIClient = nullptr;
    bool FirstShown = false;

    void FormCreate();
    void FormDestroy();
    void FormShow();
    // Opens every name of a drop, in order.
    void WMDropFiles(const QStringList& names);

    // The arguments FormShow opens; the program's own by default.
    QStringList CommandLine;

    // The size image windows must fit in.
    int ClientWidth() const;
    int ClientHeight() const;

    // Rebuilds the menu bar from the data module's menu and the current image window's.
    void UpdateMenuBar();
    // Places a new image window in the frame, cascaded from the last.
    void AddImageWindow(QMdiSubWindow* window);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ScheduleMenuUpdate();
    bool MenuUpdatePending = false;
    QPointer<QMdiSubWindow> MergedWindow;
    bool Destroyed = false;
};

extern TAppMainForm* AppMainForm;
