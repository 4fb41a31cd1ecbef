/*
 * Writes a file by way of a temporary one in the same folder, which Commit renames onto the target
 * in one step. Until then the target keeps its old content, and destroying the stream uncommitted
 * removes the temporary file.
 */
#include "platform/SaveFile.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "base/xlError.h"

namespace {

// The permissions a new file would get, or those of the file being replaced.
mode_t ModeFor(const QByteArray& target) {
    struct stat info {};
    if (::stat(target.constData(), &info) == 0 && S_ISREG(info.st_mode))
        return info.st_mode & 07777;
    // umask can only be read by setting it, so it is put back at once; a mask of 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

TSaveFileStream::TSaveFileStream(const QString& target) : TargetName(target) {
    const QByteArray encoded = QFile::encodeName(target);
    const QFileInfo info(target);
    QByteArray pattern = QFile::encodeName(info.absolutePath()) + "/." +
                         QFile::encodeName(info.fileName()) + ".XXXXXX";
    Handle = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (Handle < 0)
        xlFatalError("Open error");
    // mkostemp has replaced the X's in pattern with the real name, so it can be read only now.
    TempName = QFile::decodeName(pattern);
    ::fchmod(Handle, ModeFor(encoded));
}

TSaveFileStream::~TSaveFileStream() {
    if (!Committed)
        Discard();
}

void TSaveFileStream::Discard() {
    if (Handle >= 0) {
        ::close(Handle);
        Handle = -1;
    }
    if (!TempName.isEmpty())
        ::unlink(QFile::encodeName(TempName).constData());
    TempName.clear();
}

void TSaveFileStream::Commit() {
    if (Committed || Handle < 0)
        return;
    const bool flushed = ::fsync(Handle) == 0;
    // Closed even when fsync failed, and the handle is then cleared so that Discard does not close
    // it again.
    const bool closed = ::close(Handle) == 0;
    Handle = -1;
    if (!flushed || !closed ||
        ::rename(QFile::encodeName(TempName).constData(),
                 QFile::encodeName(TargetName).constData()) != 0) {
        Discard();
        xlFatalError("Write error");
    }
    Committed = true;
}
