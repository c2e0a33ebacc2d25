#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "sql/SqlSession.h"

// A scripted session for logic tests: queries are answered from a table of
// exact SQL texts, statements succeed unless listed as failing, and every text
// sent is recorded in order. End-to-end tests use the real ODBC session and
// the TDS stand-in instead.
class FakeSession : public SqlSession {
public:
    struct Table {
        std::vector<std::string> columns;
        std::vector<std::vector<FieldValue>> rows;
    };
    struct Login {
        std::string server, login, password, database;
    };
    struct LogFile {
        std::string database;
        std::string path;  // CurrentLocation of the log row
        int pages = 0;     // size in 8-KB pages
    };

    static FieldValue text(const std::string& s) {
        FieldValue v;
        v.kind = FieldValue::Kind::Text;
        v.text = s;
        return v;
    }
    static FieldValue integer(long long n) {
        FieldValue v;
        v.kind = FieldValue::Kind::Int;
        v.integer = n;
        return v;
    }

    std::map<std::string, Table> answers;   // SQL text -> rows
    std::set<std::string> failingStatements;
    // The server's message for a failing statement (lastStatementMessage).
    std::map<std::string, std::string> refusalMessages;
    std::set<std::string> failingQueries;   // refused, whatever answers and the models hold
    std::set<std::string> timingOut;        // queries and statements that time out
    // Each database's recovery model as sys.databases spells it: FULL for the
    // databases of setDatabases, changed by the ALTER DATABASE ... SET RECOVERY
    // statements that succeed, and read back by the recovery model query and by
    // the cleanup's guard (an ordinary database: online, writable, not mirrored,
    // not a snapshot, in no availability group, no log shipping primary) unless
    // `answers` holds those texts.
    std::map<std::string, std::string> recoveryModels;
    bool loginsSucceed = true;
    std::vector<Login> logins;               // every openConnection attempt
    std::vector<std::string> sent;           // every query and statement text, in order
    std::vector<std::string> statements;     // executeStatement texts only
    std::vector<std::size_t> batches;        // runBatch: how many queries each batch held
    bool refuseBatches = false;              // runBatch answers nothing (queries alone still run)
    int queriesBeforeDrop = -1;              // the connection is lost after this many more queries
    // The server stops answering after this many more queries and statements:
    // each later one times out (a login still works unless loginsSucceed is false).
    int callsBeforeSilence = -1;
    int timeouts = 0;  // calls that timed out

    bool isOpen() const { return open_; }
    int liveResultSets() const { return static_cast<int>(sets_.size()); }

    // The SQL text of the per-database file query, with the name quoted as a literal.
    static std::string fileQuery(const std::string& database) {
        std::string quoted;
        for (char c : database) {
            quoted += c;
            if (c == '\'') quoted += '\'';
        }
        return "select database_id,name,physical_name AS CurrentLocation,state_desc,size from "
               "sys.master_files where database_id=db_id(N'" + quoted + "');";
    }

    // Answers the catalogue queries for these databases: counts, names, and
    // each database's files (a data file row, then the log row).
    void setDatabases(const std::vector<LogFile>& dbs) {
        Table count{{""}, {{integer(static_cast<long long>(dbs.size()))}}};
        answers["SELECT count(NAME) FROM MASTER.DBO.SYSDATABASES"] = count;
        answers["SELECT count(name) FROM master.dbo.sysdatabases"] = count;
        Table names{{"NAME"}, {}};
        Table names2{{"Name"}, {}};
        int id = 1;
        for (const auto& db : dbs) {
            names.rows.push_back({text(db.database)});
            names2.rows.push_back({text(db.database)});
            Table files{{"database_id", "name", "CurrentLocation", "state_desc", "size"}, {}};
            files.rows.push_back({integer(id), text(db.database), text(db.path + ".mdf"), text("ONLINE"),
                                  integer(1024)});
            files.rows.push_back({integer(id), text(db.database + "_log"), text(db.path), text("ONLINE"),
                                  integer(db.pages)});
            answers[fileQuery(db.database)] = files;
            recoveryModels.emplace(db.database, "FULL");
            ++id;
        }
        answers["SELECT NAME FROM MASTER.DBO.SYSDATABASES"] = names;
        answers["SELECT Name FROM Master..SysDatabases"] = names2;
    }

    bool openConnection(const std::string& server, const std::string& login, const std::string& password,
                        const std::string& database) override {
        logins.push_back({server, login, password, database});
        if (!loginsSucceed) {
            failure_ = SqlFailure::Lost;
            return false;
        }
        sets_.clear();
        open_ = true;
        failure_ = SqlFailure::None;
        return true;
    }
    void closeConnection() override {
        open_ = false;
        sets_.clear();
    }
    ResultSet runQuery(const std::string& sql) override {
        sent.push_back(sql);
        failure_ = SqlFailure::Lost;
        if (!open_ || lost()) return 0;
        if (silent() || timesOut(sql)) return 0;
        failure_ = SqlFailure::Refused;
        if (sql.empty() || failingQueries.count(sql)) return 0;
        auto it = answers.find(sql);
        const ResultSet rs = it == answers.end() ? modelAnswer(sql) : add(it->second);
        if (rs != 0) failure_ = SqlFailure::None;
        if (rs != 0 && cutAnswersOf.count(sql)) ++cutAnswers;
        return rs;
    }
    SqlFailure lastFailure() const override { return failure_; }
    std::string lastStatementMessage() const override { return message_; }
    // Answers to these texts count as cut at the session's bounds.
    std::set<std::string> cutAnswersOf;
    int cutAnswers = 0;
    int answersCut() const override { return cutAnswers; }
    // Like the server: the queries run in order and the first one that fails
    // ends the batch; the rest read as 0.
    std::vector<ResultSet> runBatch(const std::vector<std::string>& queries) override {
        batches.push_back(queries.size());
        std::vector<ResultSet> out(queries.size(), 0);
        failure_ = open_ ? SqlFailure::Refused : SqlFailure::Lost;
        if (!open_ || refuseBatches) return out;
        for (const std::string& q : queries)
            if (q.empty()) return out;
        for (std::size_t i = 0; i < queries.size(); ++i) {
            out[i] = runQuery(queries[i]);
            if (out[i] == 0) break;
        }
        return out;
    }
    void moveNext(ResultSet rs) override {
        if (rs < 1 || rs > static_cast<int>(sets_.size())) return;
        sets_[rs - 1].row++;
    }
    FieldValue readField(ResultSet rs, const std::string& column) override {
        if (rs < 1 || rs > static_cast<int>(sets_.size())) return {};
        const auto& cols = sets_[rs - 1].table.columns;
        for (size_t i = 0; i < cols.size(); ++i)
            if (cols[i] == column) return readField(rs, static_cast<int>(i) + 1);
        return {};
    }
    FieldValue readField(ResultSet rs, int position) override {
        if (rs < 1 || rs > static_cast<int>(sets_.size())) return {};
        const Set& s = sets_[rs - 1];
        if (s.row >= s.table.rows.size()) return {};
        const auto& row = s.table.rows[s.row];
        if (position < 1 || position > static_cast<int>(row.size())) return {};
        return row[position - 1];
    }
    bool executeStatement(const std::string& sql) override {
        sent.push_back(sql);
        statements.push_back(sql);
        message_.clear();
        failure_ = SqlFailure::Lost;
        if (!open_) return false;
        if (silent() || timesOut(sql)) return false;
        failure_ = SqlFailure::Refused;
        if (sql.empty() || failingStatements.count(sql)) {
            if (auto m = refusalMessages.find(sql); m != refusalMessages.end()) message_ = m->second;
            return false;
        }
        failure_ = SqlFailure::None;
        const std::string alter = "ALTER DATABASE ", recovery = " SET RECOVERY ";
        const std::size_t at = sql.find(recovery);
        if (sql.rfind(alter, 0) == 0 && at != std::string::npos) {
            std::string model = sql.substr(at + recovery.size());
            while (!model.empty() && model.back() == ' ') model.pop_back();
            recoveryModels[unbracket(sql.substr(alter.size(), at - alter.size()))] = model;
        }
        return true;
    }

private:
    ResultSet add(const Table& table) {
        sets_.push_back({table, 0});
        return static_cast<ResultSet>(sets_.size());
    }
    bool silent() {
        if (callsBeforeSilence < 0) return false;
        if (callsBeforeSilence == 0) {
            ++timeouts;
            failure_ = SqlFailure::Timeout;
            return true;
        }
        --callsBeforeSilence;
        return false;
    }
    bool timesOut(const std::string& sql) {
        if (!timingOut.count(sql)) return false;
        ++timeouts;
        failure_ = SqlFailure::Timeout;
        return true;
    }
    bool lost() {
        if (queriesBeforeDrop < 0) return false;
        if (queriesBeforeDrop == 0) return true;
        --queriesBeforeDrop;
        return false;
    }

    static std::string unbracket(const std::string& name) {
        if (name.size() < 2 || name.front() != '[') return name;
        std::string out;
        for (std::size_t i = 1; i + 1 < name.size(); ++i) {
            out += name[i];
            if (name[i] == ']') ++i;
        }
        return out;
    }
    // The name of the N'...' literal at `at`, its quotes undoubled.
    static std::string literalAt(const std::string& sql, std::size_t at) {
        std::string name;
        for (std::size_t i = at; i < sql.size(); ++i) {
            if (sql[i] == '\'') {
                if (i + 1 >= sql.size() || sql[i + 1] != '\'') break;
                ++i;
            }
            name += sql[i];
        }
        return name;
    }
    // The recovery model query, the guard's two questions.
    ResultSet modelAnswer(const std::string& sql) {
        const std::string model = "SELECT recovery_model_desc FROM sys.databases WHERE name = N'";
        const std::string guard = "SELECT *, (SELECT count(mirroring_guid) FROM "
                                  "sys.database_mirroring WHERE database_id = db_id(N'";
        const std::string shipping =
            "SELECT count(*) FROM msdb.dbo.log_shipping_primary_databases WHERE "
            "primary_database = N'";
        if (sql.rfind(model, 0) == 0) {
            Table table{{"recovery_model_desc"}, {}};
            if (auto m = recoveryModels.find(literalAt(sql, model.size())); m != recoveryModels.end())
                table.rows.push_back({text(m->second)});
            return add(table);
        }
        if (sql.rfind(guard, 0) == 0) {
            Table table{{"name", "state_desc", "is_read_only", "source_database_id", "replica_id",
                         "recovery_model_desc", "karvath_mirrored"},
                        {}};
            const std::string name = literalAt(sql, guard.size());
            if (auto m = recoveryModels.find(name); m != recoveryModels.end())
                table.rows.push_back({text(name), text("ONLINE"), integer(0), {}, {},
                                      text(m->second), integer(0)});
            return add(table);
        }
        if (sql.rfind(shipping, 0) == 0) return add({{""}, {{integer(0)}}});
        return 0;
    }

    struct Set {
        Table table;
        size_t row = 0;
    };
    bool open_ = false;
    std::vector<Set> sets_;
    SqlFailure failure_ = SqlFailure::None;
    std::string message_;
};
