#include "schedule/LogFileNotice.h"

#include "app/View.h"
#include "core/AppState.h"

namespace {

const std::string kHead = "无法写入 log.txt：";

}  // namespace

std::string logFileNotice(const std::string& reason) {
    // The reason's own line breaks would end the line early (GBK's trail
    // bytes are never CR or LF).
    std::string line = kHead + reason;
    for (char& c : line) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return line + "\r\n";
}

std::string withoutLogFileNotices(const std::string& boxText) {
    // Every other line of the box begins with the time, so a line that begins
    // with the notice's head is a notice.
    std::string kept;
    kept.reserve(boxText.size());
    std::size_t from = 0;
    while (from < boxText.size()) {
        const std::size_t end = boxText.find("\r\n", from);
        const std::size_t next = end == std::string::npos ? boxText.size() : end + 2;
        if (boxText.compare(from, kHead.size(), kHead) != 0)
            kept.append(boxText, from, next - from);
        from = next;
    }
    return kept;
}

void noteLogFileUnwritable(Karvath& k, const std::string& reason) {
    // Once for a run of failed checks, not at every check, which would fill the
    // box; after a write that worked, a new failure is said again.
    if (k.state.logFileUnwritable) return;
    k.state.logFileUnwritable = true;
    k.view.appendText(编辑框_log, logFileNotice(reason));
}
