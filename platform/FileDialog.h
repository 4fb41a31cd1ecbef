#pragma once
// Open and save dialogs with the VCL's filter strings ("description|pattern|..."), a 1-based
// filter index, the chosen files, a start folder and a default extension. Qt's own dialog is
// used everywhere, and a test hook answers in its place.
#include <functional>

#include <QString>
#include <QStringList>

class QWidget;

enum TOpenOption : unsigned {
    ofOverwritePrompt = 1u << 0,
    ofHideReadOnly = 1u << 1,
    ofAllowMultiSelect = 1u << 2,
    ofFileMustExist = 1u << 3,
    ofEnableSizing = 1u << 4,
};

class TFileDialog {
public:
    enum Kind { Open, Save };
    explicit TFileDialog(Kind kind) : DialogKind(kind) {}

    Kind DialogKind;
    QString Title;
    QString Filter;      // "description|pattern|description|pattern..."
    int FilterIndex = 1; // 1-based; the filter chosen last
    QString DefaultExt;  // without the dot
    QString InitialDir;  // empty: the folder the dialog showed last
    QString FileName;    // the first chosen file afterwards; the proposed name before
    QStringList Files;   // every chosen file, in the dialog's order
    unsigned Options = 0;

    // Runs the dialog; true when files were chosen (FileName, Files and FilterIndex are then
    // set), false when cancelled (nothing changes).
    bool Execute(QWidget* parent = nullptr);

    // The Qt name filters made of Filter, in its order: "description (pattern)", with "*.*"
    // standing for every file.
    QStringList NameFilters() const;

private:
    QString LastDir;
};

// What a test answers instead of the user.
struct FileDialogAnswer {
    bool Accepted = false;
    QStringList Files;
    int FilterIndex = 1;
};
using FileDialogHook_t = std::function<FileDialogAnswer(const TFileDialog& dialog)>;
FileDialogHook_t SetFileDialogHook(FileDialogHook_t hook);
