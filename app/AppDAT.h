#pragma once
// The data module: the application's shared actions with their pictures, the image and palette
// file dialogs, the frame's main menu, the last-opened-folder road, the option flag, and the
// openers that turn files into image windows.
#include <memory>

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

class QWidget;
class TAction;
class TActionList;
class TFileDialog;
class TMainMenu;
class QMenu;
class QAction;

class TAppDM : public QObject {
    Q_OBJECT
public:
    explicit TAppDM(QWidget* owner);
    ~TAppDM() override;

    TActionList* AppActList = nullptr;
    QList<QIcon> EnableImageList; // 13 pictures of 16 x 16
    TAction* ActAppExit = nullptr;
    TAction* ActFileNew = nullptr;
    TAction* ActFileOpen = nullptr;
    std::unique_ptr<TFileDialog> OpenDlg;
    std::unique_ptr<TFileDialog> SaveDlg;
    std::unique_ptr<TFileDialog> OpenPaletDlg;
    TMainMenu* AppMainMenu = nullptr;
    QMenu* File1 = nullptr;
    QAction* New1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* O1 = nullptr;
    QAction* MenuItemOptSetTrans = nullptr;
    bool HexUserID = false;

    void DataModuleCreate();
    void DataModuleDestroy();

    void ActAppExitExecute(TAction* sender);
    void ActFileNewExecute(TAction* sender);
    void ActFileOpenExecute(TAction* sender);
    void MenuItemOptSetTransClick();

    // The last-opened-folder road: the dialog's start folder before it runs, and the folder of
    // the file chosen after it.
    void ReadLastOpened(TFileDialog& dialog);
    void WriteLastOpened(const QString& fileName);

    // Openers: one window per image of the file.
    void OpenRQFFile(const QString& path);
    void OpenTIM2File(const QString& path);
    void OpenBMPFile(const QString& path);
    void OpenTGAFile(const QString& path);
    void OpenImageFile(const QString& path);
};

extern TAppDM* AppDM;
