// A cleanup on a server that stops answering at any point of it: each call
// from then on times out, and the cleanup must end after at most two query
// timeouts, never take a timeout for a lost session, and never write an
// amount or a restored model it could not see.
#include <string>
#include <vector>

#include "SqlLogicFixture.h"
#include "sql/Batch.h"

namespace {

using Texts = std::vector<std::string>;

class BoundedCleanup : public SqlLogicTest {
protected:
    void SetUp() override {
        db.setDatabases(
            {{"master", "D:\\Data\\mastlog.ldf", 256}, {"Shop", "D:\\Data\\Shop_log.ldf", 248}});
        connectedTo("10.0.0.5");
        chosen("Shop");
    }
    std::string log() { return view.state(编辑框_log).text; }
};

// Silent after 0, 1, 2, ... calls of the cleanup: every place the server can
// stop answering, from the guard to the report's questions.
TEST_F(BoundedCleanup, AtMostTwoTimeoutsWhereverTheServerStops) {
    // How many calls a whole cleanup makes when nothing goes wrong.
    const std::size_t loginsAtStart = db.logins.size();
    db.sent.clear();
    view.click(按钮_一键清理);
    const int calls = static_cast<int>(db.sent.size());
    const std::size_t loginsPerCleanup = db.logins.size() - loginsAtStart;
    ASSERT_GT(calls, 6);

    for (int after = 0; after < calls; ++after) {
        SCOPED_TRACE(after);
        db.recoveryModels["Shop"] = "FULL";
        view.state(编辑框_log).text.clear();
        db.timeouts = 0;
        db.callsBeforeSilence = after;
        const std::size_t logins = db.logins.size();
        view.click(按钮_一键清理);
        EXPECT_LE(db.timeouts, 2);
        // No login but the listing's own reopen.
        EXPECT_LE(db.logins.size() - logins, loginsPerCleanup);
        const std::string text = log();
        EXPECT_EQ(text.find("-"), std::string::npos) << text;
        // Never a recovery model taken as restored without being seen.
        if (db.recoveryModels["Shop"] != "FULL") {
            EXPECT_NE(text.find("未能恢复为完整恢复模式"), std::string::npos) << text;
        }
        EXPECT_EQ(view.state(按钮_一键清理).text, "一键清理");
        db.callsBeforeSilence = -1;
    }
}

// Silent from the first question: one timeout, nothing sent, no reopen.
TEST_F(BoundedCleanup, AGuardThatTimesOutStopsTheCleanupAtOnce) {
    db.callsBeforeSilence = 0;
    const std::size_t logins = db.logins.size();
    view.click(按钮_一键清理);
    EXPECT_TRUE(db.statements.empty());
    EXPECT_EQ(db.logins.size(), logins);
    EXPECT_EQ(db.timeouts, 1);
    EXPECT_NE(log().find("  Shop未清理：服务器在 15 秒内没有响应\r\n"), std::string::npos);
}

// A batch that timed out is not sent again one query at a time; one the
// server refused is.
TEST_F(BoundedCleanup, OnlyARefusedBatchIsSentAgainQueryByQuery) {
    const Texts queries = {FakeSession::fileQuery("master"), FakeSession::fileQuery("Shop")};
    db.callsBeforeSilence = 0;
    db.sent.clear();
    EXPECT_EQ(runQueriesTogether(db, queries), (std::vector<ResultSet>{0, 0}));
    EXPECT_EQ(db.sent.size(), 1u) << "the batch's first query, timed out";
    EXPECT_EQ(db.lastFailure(), SqlFailure::Timeout);

    db.callsBeforeSilence = -1;
    db.refuseBatches = true;
    db.sent.clear();
    const std::vector<ResultSet> alone = runQueriesTogether(db, queries);
    EXPECT_NE(alone[0], 0);
    EXPECT_NE(alone[1], 0);
    EXPECT_EQ(db.sent, queries);
}

}  // namespace
