#include "core/FileNotice.h"

#include "app/View.h"

namespace {

const std::string kCannotWrite = "无法写入 ";
const std::string kCannotRead = "无法读取 ";

bool startsWith(const std::string& text, std::size_t at, const std::string& head) {
    return text.compare(at, head.size(), head) == 0;
}

}  // namespace

std::string fileNotice(const std::string& fileName, const std::string& reason) {
    // The reason's own line breaks would end the line early (GBK's trail
    // bytes are never CR or LF).
    std::string line = kCannotWrite + fileName + "：" + reason;
    for (char& c : line) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return line + "\r\n";
}

std::string withoutFileNotices(const std::string& boxText) {
    // Every other line of the box begins with the time, so a line that begins
    // with a notice's head is a notice.
    std::string kept;
    kept.reserve(boxText.size());
    std::size_t from = 0;
    while (from < boxText.size()) {
        const std::size_t end = boxText.find("\r\n", from);
        const std::size_t next = end == std::string::npos ? boxText.size() : end + 2;
        if (!startsWith(boxText, from, kCannotWrite) && !startsWith(boxText, from, kCannotRead))
            kept.append(boxText, from, next - from);
        from = next;
    }
    return kept;
}

void noteFileUnwritable(Karvath& k, bool& saying, const std::string& fileName,
                        const std::string& reason) {
    // Once for a run of failures, not at every write, which would fill the box.
    if (saying) return;
    saying = true;
    k.view.appendText(编辑框_log, fileNotice(fileName, reason));
}
