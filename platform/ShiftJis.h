#pragma once
// Text to and from code page 932 (Shift-JIS as Windows has it), the encoding of the RQF comment.
#include <QByteArray>
#include <QString>

// The CP932 bytes of text. A character that CP932 cannot hold becomes "?", as the Windows
// conversion's default character.
QByteArray ToShiftJis(const QString& text);

// The text of CP932 bytes, for display. A byte that starts no valid character (or a lead byte
// cut off at the end) shows as U+FFFD and the reading goes on with the next byte.
QString FromShiftJis(const QByteArray& bytes);
