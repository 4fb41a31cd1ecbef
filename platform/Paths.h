#pragma once
// File names: splitting at the platform's separator "/" and handing names to the streams.
#include <string>

#include <QString>

// Everything up to and including the last "/" (empty when there is none).
QString ExtractFilePath(const QString& path);
// The part after the last "/".
QString ExtractFileName(const QString& path);
// The last component's extension from its last dot, the dot included; empty when it has none.
QString ExtractFileExt(const QString& path);
// The last component without its extension.
QString ExtractBaseName(const QString& path);
// True for two extensions equal but for the case of ASCII letters.
bool SameExtension(const QString& a, const QString& b);
// The bytes the file system knows the name by, for the streams.
std::string ToStreamName(const QString& path);
// True when path names an existing regular file (not a folder, FIFO or device).
bool IsRegularFile(const QString& path);
