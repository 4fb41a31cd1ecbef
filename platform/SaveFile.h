#pragma once
// A file written so that the file it replaces is never lost: the bytes go to a temporary file
// beside the target, which takes the target's name only when Commit has flushed everything.
// A stream that is destroyed without Commit removes its temporary file.
#include <QString>

#include "base/xlStream.h"

class TSaveFileStream : public xlHandleStream_t {
public:
    // Raises xlError_t "Open error" when the temporary file cannot be made.
    explicit TSaveFileStream(const QString& target);
    ~TSaveFileStream() override;
    TSaveFileStream(const TSaveFileStream&) = delete;
    TSaveFileStream& operator=(const TSaveFileStream&) = delete;

    // Flushes to the disk and renames over the target; raises xlError_t "Write error" when that
    // fails (the temporary file is then removed and the target left as it was).
    void Commit();

    const QString& Target() const { return TargetName; }
    const QString& TemporaryName() const { return TempName; }

private:
    void Discard();

    QString TargetName;
    QString TempName;
    bool Committed = false;
};
