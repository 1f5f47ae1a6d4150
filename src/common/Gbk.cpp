// GBK/GB18030 conversion through iconv.
#include "common/Gbk.h"

#include "common/Text.h"
#include <cerrno>
#include <iconv.h>

#include <stdexcept>
#include <vector>

namespace torvane {

namespace {

// One conversion descriptor per thread and direction; iconv descriptors are not shareable.
class Converter {
public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw ConversionError(std::string("iconv cannot convert from ") + from + " to " + to);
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

// Tables for the characters of the Basic Multilingual Plane, filled once from iconv: encoding
// a short text through iconv costs more than storing it.
struct Tables {
    // GB18030 bytes of each UTF-16 code unit (up to four, first byte lowest) and their count;
    // count 0 for surrogates, which go through iconv.
    std::vector<quint32> encoded = std::vector<quint32>(65536);
    std::vector<quint8> encodedLength = std::vector<quint8>(65536);
    // UTF-16 code unit of each two-byte sequence (lead 0x81..0xFE, trail 0x40..0xFE); 0 where
    // the pair is not a character.
    std::vector<char16_t> decoded = std::vector<char16_t>(126 * 191);

    Tables()
    {
        Converter encoder("GB18030", "UTF-16LE");
        for (quint32 c = 0; c < 65536; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const char16_t unit = char16_t(c);
            bool failed = false;
            const QByteArray bytes = encoder.convert(reinterpret_cast<const char *>(&unit), 2, 2,
                                                     [&](QByteArray &) { failed = true; });
            if (failed || bytes.isEmpty() || bytes.size() > 4)
                continue;
            quint32 packed = 0;
            for (qsizetype i = 0; i < bytes.size(); ++i)
                packed |= quint32(quint8(bytes[i])) << (8 * i);
            encoded[c] = packed;
            encodedLength[c] = quint8(bytes.size());
            if (bytes.size() == 2) {
                const int lead = quint8(bytes[0]), trail = quint8(bytes[1]);
                if (lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE)
                    decoded[size_t((lead - 0x81) * 191 + (trail - 0x40))] = unit;
            }
        }
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

} // namespace

QByteArray toGbk(const QString &text)
{
    // ASCII is the same in GBK: phone numbers, coordinates and addresses of pages need no
    // converter.
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text.toLatin1();
    const Tables &t = tables();
    QByteArray out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        const quint8 length = t.encodedLength[c.unicode()];
        if (length == 0) { // a surrogate: let iconv pair it up
            out.clear();
            break;
        }
        const quint32 packed = t.encoded[c.unicode()];
        for (quint8 i = 0; i < length; ++i)
            out.append(char((packed >> (8 * i)) & 0xFF));
    }
    if (!out.isEmpty())
        return out;
    thread_local Converter encoder("GB18030", "UTF-16LE");
    // GB18030 covers all of Unicode; only a lone surrogate can fail, and it becomes '?'.
    return encoder.convert(reinterpret_cast<const char *>(text.utf16()), size_t(text.size()) * 2, 2,
                           [](QByteArray &out) { out.append('?'); });
}

QString fromGbk(const QByteArray &bytes)
{
    bool ascii = true;
    for (const char b : bytes) {
        if (static_cast<unsigned char>(b) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return QString::fromLatin1(bytes);
    // One- and two-byte sequences through the table; anything else through iconv.
    const Tables &t = tables();
    QString text;
    text.reserve(bytes.size());
    const qsizetype n = bytes.size();
    bool simple = true;
    for (qsizetype i = 0; i < n; ++i) {
        const int lead = quint8(bytes[i]);
        if (lead < 0x80) {
            text.append(QChar(char16_t(lead)));
            continue;
        }
        const int trail = i + 1 < n ? quint8(bytes[i + 1]) : -1;
        if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE) {
            simple = false;
            break;
        }
        const char16_t unit = t.decoded[size_t((lead - 0x81) * 191 + (trail - 0x40))];
        if (unit == 0) {
            simple = false;
            break;
        }
        text.append(QChar(unit));
        ++i;
    }
    if (simple)
        return text;
    thread_local Converter decoder("UTF-16LE", "GB18030");
    const QByteArray utf16 = decoder.convert(bytes.constData(), size_t(bytes.size()), 1,
                                             [](QByteArray &out) { out.append("\xFD\xFF", 2); });
    return QString(reinterpret_cast<const QChar *>(utf16.constData()), utf16.size() / 2);
}

} // namespace torvane
