#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "sql/SqlSession.h"

// What one connection attempt writes to the DSN file and hands to the driver
// manager. All texts GBK.
struct ConnectText {
    std::string dsnContent;        // never holds the password
    std::string connectionString;  // starts with "ODBC;FILEDSN=", ends with ";"
};

// dsnPath as it appears in the string; the other four as the caller passes them.
// Empty login, password, database or workstation leave their keyword out; the
// server keyword is always there. A value is enclosed in braces (see
// connectValue) only where it could not stand bare.
ConnectText buildConnectText(const std::string& dsnPath, const std::string& server,
                             const std::string& login, const std::string& password,
                             const std::string& database, const std::string& workstation);

// A value as a connection string (and the DSN file) carries it, the same for
// every driver: unchanged, or, when it holds ";", begins with "{" or begins or
// ends with a blank, enclosed in braces with every "}" inside doubled, as
// Microsoft's drivers (and FreeTDS from 1.4) read it. A "}" alone needs no
// braces. FreeTDS 1.3 keeps "}}" inside braces as it stands, so a value that
// needs braces and holds a "}" does not reach it whole.
std::string connectValue(const std::string& value);
// The same for a value that is no GBK text: a file name, in UTF-16.
std::u16string connectValue(const std::u16string& value);

// The connection string as the driver manager receives it, in UTF-16: one
// built with an empty DSN path, given the DSN file's path from the file's own
// name. A path never passes through GBK, which has no "ö" or "한".
std::u16string withDsnPath(const std::string& connectionString, const std::u16string& dsnPath);

// The kind a column of this ODBC SQL type reads as.
FieldValue::Kind fieldKindOf(int odbcSqlType);

// The session over an ODBC driver manager (unixODBC + FreeTDS here), talking to
// it only through the wide (UTF-16) functions so that GBK names survive whatever
// the process locale is.
//
// FreeTDS allows one pending result per connection, and the listings read a
// names result between other queries, so runQuery reads its whole first result
// set into memory; it stays readable until the session is closed or reopened.
// runBatch reads every result of its batch the same way before it returns.
// Handles are never reused within a session: a handle from before a reopen names
// no result set afterwards. A result set moved past its last row reads as empty
// texts. A NULL reads as an empty text.
class OdbcSession : public SqlSession {
public:
    static constexpr int kDefaultTimeoutSeconds = 15;

    explicit OdbcSession(Platform& platform);
    ~OdbcSession() override;
    OdbcSession(const OdbcSession&) = delete;
    OdbcSession& operator=(const OdbcSession&) = delete;

    // Seconds; the product keeps 15. A new login timeout applies from the next
    // openConnection, a new query timeout from the next query or statement.
    void setLoginTimeout(int seconds) { loginTimeout_ = seconds; }
    void setQueryTimeout(int seconds) { queryTimeout_ = seconds; }

    bool openConnection(const std::string& server, const std::string& login,
                        const std::string& password, const std::string& database) override;
    void closeConnection() override;
    ResultSet runQuery(const std::string& sql) override;
    void moveNext(ResultSet rs) override;
    FieldValue readField(ResultSet rs, const std::string& column) override;
    FieldValue readField(ResultSet rs, int position) override;
    bool executeStatement(const std::string& sql) override;
    std::vector<ResultSet> runBatch(const std::vector<std::string>& queries) override;
    // From the SQLSTATE of the driver's diagnostics: HYT00 and HYT01 a
    // timeout, class 08 a connection gone, anything else a refusal. A connect
    // fails Refused only when the server refused the login (its error 18456 and
    // kin among the diagnostics), else Timeout or Lost.
    SqlFailure lastFailure() const override { return lastFailure_; }
    std::string lastStatementMessage() const override { return lastStatementMessage_; }
    int answersCut() const override { return answersCut_; }

    bool isOpen() const { return connection_ != nullptr; }
    // What openConnection with these arguments writes to the DSN file and hands
    // to the driver manager (its path shown in GBK, for reading).
    ConnectText connectText(const std::string& server, const std::string& login,
                            const std::string& password, const std::string& database);

    struct Connection;  // environment and connection handles
    struct Table;       // one result set, read whole

protected:
    // The driver manager's connect call (dbc: an SQLHDBC); true when connected.
    // Tests see here what the driver receives.
    virtual bool driverConnect(void* dbc, const std::u16string& connectionString);

private:
    ConnectText textFor(const std::string& gbkDsnPath, const std::string& server,
                        const std::string& login, const std::string& password,
                        const std::string& database);
    Table* find(ResultSet rs);
    std::string dsnPath();  // in the platform's encoding

    Platform& platform_;
    int loginTimeout_ = kDefaultTimeoutSeconds;
    int queryTimeout_ = kDefaultTimeoutSeconds;
    std::unique_ptr<Connection> connection_;
    std::vector<Table> tables_;
    ResultSet firstHandle_ = 1;  // handle of tables_[0]
    SqlFailure lastFailure_ = SqlFailure::None;
    std::string lastStatementMessage_;
    int answersCut_ = 0;
};
