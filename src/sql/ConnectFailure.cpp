#include "sql/ConnectFailure.h"

#include "app/View.h"
#include "core/Format.h"

namespace {

const char* const kNoAnswer = "服务器在 15 秒内没有响应";

// Time, two spaces, the text, as the activity log's other lines.
void appendLine(Karvath& k, const std::string& text) {
    k.view.appendText(编辑框_log, timeText(currentTime(k.os)) + "  " + text + "\r\n");
}

// A query the server refused or could not answer, once connected.
std::string queryFailureReason(SqlFailure failure) {
    switch (failure) {
        case SqlFailure::Timeout:
            return kNoAnswer;
        case SqlFailure::Lost:
            return "与服务器的连接已断开";
        default:
            return "服务器拒绝了查询，该登录没有读取数据库目录的权限";
    }
}

}  // namespace

std::string loginFailureReason(SqlFailure failure) {
    switch (failure) {
        case SqlFailure::Timeout:
            return kNoAnswer;
        case SqlFailure::Lost:
            return "无法连接到服务器，请检查地址、端口、服务器是否在运行以及网络";
        default:
            return "服务器拒绝了登录，请检查用户名和密码";
    }
}

void reportConnectFailure(Karvath& k, SqlFailure failure) {
    appendLine(k, "连接失败：" + loginFailureReason(failure));
}

void reportListingFailure(Karvath& k, ListingStep step, SqlFailure failure) {
    // A cleanup's redraw: the cleanup's own lines say what it could not read.
    if (k.cleanup.running > 0) return;
    switch (step) {
        case ListingStep::Login:
            appendLine(k, "无法列出日志：" + loginFailureReason(failure));
            break;
        case ListingStep::Catalogue:
            appendLine(k, "无法列出日志：" + queryFailureReason(failure));
            break;
        case ListingStep::Files:
            appendLine(k, "日志列表不完整，部分数据库的日志大小未能读取：" +
                              queryFailureReason(failure));
            break;
    }
}
