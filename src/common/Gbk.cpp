// GBK/GB18030 conversion through iconv.
#include "common/Gbk.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace torvane {

namespace {

// One conversion descriptor per thread and direction; iconv descriptors are not shareable.
class Converter {
public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " +
                                     to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Converts all of input; on an invalid or incomplete sequence calls onInvalid with the
    // output so far and skips `skip` input bytes.
    template <typename OnInvalid>
    QByteArray convert(const char *input, size_t length, size_t skip, OnInvalid onInvalid)
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        QByteArray out;
        out.resize(qsizetype(length * 2 + 16));
        char *in = const_cast<char *>(input);
        size_t inLeft = length;
        size_t written = 0;
        while (inLeft > 0) {
            char *outPtr = out.data() + written;
            size_t outLeft = size_t(out.size()) - written;
            const size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            written = size_t(outPtr - out.data());
            if (rc != size_t(-1))
                break;
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
            } else {
                out.resize(qsizetype(written));
                onInvalid(out);
                written = size_t(out.size());
                out.resize(qsizetype(written + inLeft * 2 + 16));
                const size_t n = skip < inLeft ? skip : inLeft;
                in += n;
                inLeft -= n;
            }
        }
        out.resize(qsizetype(written));
        return out;
    }

private:
    iconv_t cd_;
};

} // namespace

QByteArray toGbk(const QString &text)
{
    thread_local Converter encoder("GB18030", "UTF-16LE");
    // GB18030 covers all of Unicode; only a lone surrogate can fail, and it becomes '?'.
    return encoder.convert(reinterpret_cast<const char *>(text.utf16()), size_t(text.size()) * 2, 2,
                           [](QByteArray &out) { out.append('?'); });
}

QString fromGbk(const QByteArray &bytes)
{
    thread_local Converter decoder("UTF-16LE", "GB18030");
    const QByteArray utf16 = decoder.convert(bytes.constData(), size_t(bytes.size()), 1,
                                             [](QByteArray &out) { out.append("\xFD\xFF", 2); });
    return QString(reinterpret_cast<const QChar *>(utf16.constData()), utf16.size() / 2);
}

} // namespace torvane
