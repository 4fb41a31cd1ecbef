/*
 * Splits paths by plain text search, without touching the disk, and asks the file system only in
 * IsRegularFile.
 */
#include "platform/Paths.h"

#include <sys/stat.h>

#include <QFile>

QString ExtractFilePath(const QString& path) {
    // Without a slash lastIndexOf gives -1, so the length is 0 and the result empty; "a/b.txt"
    // gives "a/".
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExtractFileName(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExtractFileExt(const QString& path) {
    const QString name = ExtractFileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The dot is sought in the last component only, so "dir.d/file" has no extension, while
    // ".profile" is all extension.
    return dot < 0 ? QString() : name.mid(dot);
}

QString ExtractBaseName(const QString& path) {
    const QString name = ExtractFileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

bool SameExtension(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 'A' && x <= 'Z')
            x = char16_t(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

std::string ToStreamName(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

bool IsRegularFile(const QString& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts too.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}
