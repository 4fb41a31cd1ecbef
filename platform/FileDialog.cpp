/*
 * Runs an open or save dialog from VCL-style settings and writes the choice back into the same
 * object. Execute gets an answer from the installed hook or from a QFileDialog, and both then pass
 * through the same steps for the default extension and the results. The hook is shared by all
 * dialogs, while the last folder belongs to one TFileDialog object.
 */
#include "platform/FileDialog.h"

#include <utility>

#include <QFileDialog>

namespace {

// Created on first use, so it is ready even for a call made during static initialisation. An empty
// function means that the Qt dialog is shown.
FileDialogHook_t& Hook() {
    static FileDialogHook_t hook;
    return hook;
}

} // namespace

// Gives back the previous hook so that the caller can restore it.
FileDialogHook_t SetFileDialogHook(FileDialogHook_t hook) {
    return std::exchange(Hook(), std::move(hook));
}

QStringList TFileDialog::NameFilters() const {
    QStringList filters;
    const QStringList parts = Filter.split(QLatin1Char('|'));
    // Parts are taken in pairs, and a description without a pattern at the end is dropped.
    // "Text|*.txt;*.csv|All|*.*" gives "Text (*.txt *.csv)" and "All (*)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // On Linux "*.*" would hide names without a dot; it means every file here.
        for (QString& pattern : patterns)
            if (pattern.trimmed() == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters;
}

bool TFileDialog::Execute(QWidget* parent) {
    FileDialogAnswer answer;
    const QStringList filters = NameFilters();
    if (Hook()) {
        answer = Hook()(*this);
    } else {
        QFileDialog dialog(parent, Title);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.resize(760, 480); // room for the name, size, type and date columns
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setAcceptMode(DialogKind == Save ? QFileDialog::AcceptSave
                                                : QFileDialog::AcceptOpen);
        if (DialogKind == Open)
            dialog.setFileMode((Options & ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                              : QFileDialog::ExistingFile);
        else
            dialog.setFileMode(QFileDialog::AnyFile);
        // Qt asks before overwriting by default, so the question has to be switched off when the
        // option is absent.
        if (DialogKind == Save && !(Options & ofOverwritePrompt))
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setNameFilters(filters);
        // FilterIndex counts from 1 and the list from 0; an index out of range leaves Qt's own
        // selection.
        if (FilterIndex >= 1 && FilterIndex <= filters.size())
            dialog.selectNameFilter(filters[FilterIndex - 1]);
        if (!DefaultExt.isEmpty())
            dialog.setDefaultSuffix(DefaultExt);
        if (!InitialDir.isEmpty())
            dialog.setDirectory(InitialDir);
        else if (!LastDir.isEmpty())
            dialog.setDirectory(LastDir);
        if (!FileName.isEmpty())
            dialog.selectFile(FileName);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        answer.Accepted = true;
        answer.Files = dialog.selectedFiles();
        // A filter not found gives -1 + 1 = 0, which the check further down treats as "keep the
        // old FilterIndex".
        answer.FilterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
        LastDir = dialog.directory().absolutePath();
    }
    if (!answer.Accepted || answer.Files.isEmpty())
        return false;
    if (DialogKind == Save && !DefaultExt.isEmpty()) {
        // A name typed without an extension gets the default one, as the dialog adds it.
        for (QString& file : answer.Files) {
            // Only the part after the last slash is searched, so a dot in a folder name does not
            // count. With "txt" as the default, "/a.b/report" becomes "/a.b/report.txt".
            const QString name = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
            if (!name.isEmpty() && !name.contains(QLatin1Char('.')))
                file += QLatin1Char('.') + DefaultExt;
        }
    }
    // Members are set only from here on; the check above ensures that first() has an element to
    // return.
    Files = answer.Files;
    FileName = Files.first();
    if (answer.FilterIndex >= 1)
        FilterIndex = answer.FilterIndex;
    return true;
}
