/*
 * Converts between the logic's GBK bytes and Qt's UTF-16 through gbkToUtf16 and utf16ToGbk, and
 * prepares log text for display.
 */
#include "app/qt/Text.h"

#include "platform/Gbk.h"

QString fromGbk(std::string_view gbk) {
    const std::u16string text = gbkToUtf16(gbk);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toGbk(const QString& text) {
    return utf16ToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                          static_cast<std::size_t>(text.size())));
}

QString displayText(const std::string& bytes, const std::string& after) {
    std::string_view text = bytes;
    if (!after.empty() && after.back() == '\r' && !text.empty() && text.front() == '\n') {
        text.remove_prefix(1);
    }
    QString shown = fromGbk(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // "\r\n" is replaced before a lone "\r"; in the other order, each "\r\n" would become two line
    // breaks.
    shown.replace(u'\r', u'\n');
    return shown;
}
