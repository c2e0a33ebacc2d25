/*
 * Builds the tooltip of each log status row. addLogStatusTooltips sends the recovery-model query
 * and the log-space query in one round trip through runQueriesTogether, adding a volume query for
 * a remote listing when askForVolumes agrees. It hands the measurements and any volume answer to
 * recordListingHistory, which returns a disk text per row. It then gathers both catalogue answers
 * into one Tip per database name and joins the parts row by row.
 */
#include "sql/LogStatusTips.h"

#include <map>

#include "app/View.h"
#include <cmath>

#include "core/Format.h"
#include "core/ShownText.h"
#include "sql/Batch.h"
#include "sql/LogHistory.h"
#include "sql/SqlSession.h"

namespace {

// Sent together, in one round trip.
constexpr const char* kDatabasesQuery = kTipsDatabasesQuery;
constexpr const char* kLogSpaceQuery = kTipsLogSpaceQuery;

struct Tip {
    std::string recoveryModel;
    std::string logUsedShare;
    std::string logReuseWait;
};

// Reads every row of a result into the tips, by the database's name.
template <typename Read>
void readRows(Karvath& k, ResultSet rs, const std::string& nameColumn, Read read,
              std::map<std::string, Tip>& tips) {
    // A query the server refused comes back as 0, so its part of every tip stays empty.
    if (rs == 0) return;
    for (;;) {
        const std::string name = k.db.readField(rs, nameColumn).asText();
        if (name.empty()) break;  // past the last row
        // tips[name] creates the entry the first time a name is seen, so the two results fill the
        // same Tip for a database.
        read(rs, tips[name]);
        k.db.moveNext(rs);
    }
}

}  // namespace

std::string logStatusTooltip(const std::string& recoveryModel, const std::string& logUsedShare,
                             const std::string& logReuseWait) {
    std::string tip;
    const auto add = [&tip](const std::string& label, const std::string& value) {
        // Skipping empty values keeps the separators right: with only a reuse wait known, the tip
        // is that single line, with no leading newline.
        if (value.empty()) return;
        if (!tip.empty()) tip += "\n";
        tip += label + value;
    };
    add("恢复模式：", recoveryModel);
    add("日志已用：", logUsedShare);
    add("日志重用等待：", logReuseWait);
    return tip;
}

void addLogStatusTooltips(Karvath& k, const std::vector<std::string>& databases, bool local,
                          const std::vector<ListedLog>& listed) {
    if (databases.empty()) return;
    // A local log's volume is asked of this machine instead.
    const bool volumes = !local && askForVolumes(k);
    std::vector<std::string> queries = {kDatabasesQuery, kLogSpaceQuery};
    if (volumes) queries.push_back(kLogVolumeQuery);
    const std::vector<ResultSet> answers = runQueriesTogether(k.db, queries);
    const std::vector<std::string> disk =
        recordListingHistory(k, local, volumes, databases, listed, volumes ? answers[2] : 0);
    std::map<std::string, Tip> tips;
    readRows(
        k, answers[0], "name",
        [&k](ResultSet rs, Tip& tip) {
            tip.recoveryModel = shownText(k.db.readField(rs, "recovery_model_desc").asText());
            tip.logReuseWait = shownText(k.db.readField(rs, "log_reuse_wait_desc").asText());
        },
        tips);
    readRows(
        k, answers[1], "Database Name",
        [&k](ResultSet rs, Tip& tip) {
            // A reading of 37.456 shows as "37.46%".
            const FieldValue used = k.db.readField(rs, "Log Space Used (%)");
            // A share, or nothing: never "nan%" or "-5%".
            if ((used.kind == FieldValue::Kind::Float || used.kind == FieldValue::Kind::Double) &&
                std::isfinite(used.real) && used.real >= 0 && used.real <= 100)
                tip.logUsedShare = toText(roundDecimals(used.real, 2)) + "%";
        },
        tips);
    for (std::size_t row = 0; row < databases.size(); ++row) {
        const auto found = tips.find(databases[row]);
        std::string text;
        if (found != tips.end()) {
            const Tip& t = found->second;
            text = logStatusTooltip(t.recoveryModel, t.logUsedShare, t.logReuseWait);
        }
        // disk may hold fewer entries than there are rows, and a row found in neither catalogue
        // result can still carry its disk text.
        if (row < disk.size() && !disk[row].empty()) text += (text.empty() ? "" : "\n") + disk[row];
        if (!text.empty()) k.view.setRowToolTip(超级列表框1, static_cast<int>(row), text);
    }
}
