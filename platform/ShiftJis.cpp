#include "platform/ShiftJis.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>
#include <string>

namespace {

// One conversion descriptor for the length of a call.
class Converter {
public:
    Converter(const char* to, const char* from) : Cd(::iconv_open(to, from)) {
        if (Cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " +
                                     to);
    }
    ~Converter() { ::iconv_close(Cd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts in[0..size) into out; onInvalid(in, left) is called at a sequence iconv refuses
    // and gives how many input bytes to skip (at least 1).
    template <class OnInvalid>
    void Run(const char* in, std::size_t size, QByteArray& out, OnInvalid onInvalid) {
        char* src = const_cast<char*>(in);
        std::size_t left = size;
        char buffer[256];
        while (left > 0) {
            char* dst = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t r = ::iconv(Cd, &src, &left, &dst, &room);
            const int error = r == std::size_t(-1) ? errno : 0;
            out.append(buffer, dst - buffer);
            if (error == E2BIG || error == 0)
                continue;
            // EILSEQ or EINVAL (cut off at the end): skip what cannot be converted.
            const std::size_t skip = std::min(left, std::max<std::size_t>(1, onInvalid(src, left)));
            src += skip;
            left -= skip;
        }
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        ::iconv(Cd, nullptr, nullptr, &dst, &room); // back to the initial state
        out.append(buffer, dst - buffer);
    }

private:
    iconv_t Cd;
};

// Length of the UTF-8 sequence that starts with lead.
std::size_t Utf8Length(unsigned char lead) {
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

QByteArray ToShiftJis(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    Converter cd("CP932", "UTF-8");
    cd.Run(utf8.constData(), std::size_t(utf8.size()), out, [&out](const char* at, std::size_t) {
        out.append('?');
        return Utf8Length(static_cast<unsigned char>(*at));
    });
    return out;
}

QString FromShiftJis(const QByteArray& bytes) {
    QByteArray utf8;
    Converter cd("UTF-8", "CP932");
    cd.Run(bytes.constData(), std::size_t(bytes.size()), utf8, [&utf8](const char*, std::size_t) {
        utf8.append("\xEF\xBF\xBD"); // U+FFFD
        return std::size_t(1);
    });
    return QString::fromUtf8(utf8);
}
