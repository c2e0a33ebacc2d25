#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// A handle to the rows of one query; 0 stands for no result set.
using ResultSet = int;

// A value read from one column of the current row, tagged with its kind.
struct FieldValue {
    enum class Kind { Text, Int, Short, Byte, Float, Double, Bool, DateTime, Bytes };
    Kind kind = Kind::Text;
    std::string text;          // Text (GBK), DateTime (as text), Bytes
    std::int64_t integer = 0;  // Int, Short, Byte, Bool
    double real = 0;           // Float, Double
    // Text: the server's text held a character GBK cannot hold, which reads
    // as "?". Sent back, such a text would name something else.
    bool replaced = false;

    // A count as the listings read it: byte, short and int unchanged; float and
    // double truncated toward zero; anything else, and a number that is not a
    // count (negative, not finite, beyond an int), 0.
    int asCount() const {
        switch (kind) {
            case Kind::Int: case Kind::Short: case Kind::Byte: case Kind::Bool:
                return integer >= 0 && integer <= 2147483647 ? static_cast<int>(integer) : 0;
            case Kind::Float: case Kind::Double:
                return std::isfinite(real) && real >= 0 && real < 2147483648.0
                           ? static_cast<int>(real)
                           : 0;
            default:
                return 0;
        }
    }
    // A number widened to double: byte, short, int, float and double; anything else 0.
    double asNumber() const {
        switch (kind) {
            case Kind::Int: case Kind::Short: case Kind::Byte: case Kind::Bool:
                return static_cast<double>(integer);
            case Kind::Float: case Kind::Double:
                return real;
            default:
                return 0;
        }
    }
    // The text of a text column; empty for other kinds.
    std::string asText() const { return kind == Kind::Text ? text : std::string(); }
};

// Why the last call that talks to the server (openConnection, runQuery,
// executeStatement, runBatch) did not succeed.
enum class SqlFailure {
    None,     // it succeeded
    Refused,  // the server answered with an error: rights, a text it does not take, a login refused
    Timeout,  // no answer within the timeout: the server may be busy or may have stopped answering
    Lost,     // no session, or the connection broke
};

// The program's one database session (外部数据库1). Texts are GBK.
// Nothing here shows a message or throws: failures are values.
class SqlSession {
public:
    virtual ~SqlSession() = default;

    // Opens a new connection first; only when it succeeded does it close the
    // previous one (releasing its result sets). False keeps the old connection.
    virtual bool openConnection(const std::string& server, const std::string& login,
                                const std::string& password, const std::string& database) = 0;
    virtual void closeConnection() = 0;
    // 0 when the text is empty, nothing is open, or the server rejects or times out the query.
    virtual ResultSet runQuery(const std::string& sql) = 0;
    virtual void moveNext(ResultSet rs) = 0;
    virtual FieldValue readField(ResultSet rs, const std::string& column) = 0;
    virtual FieldValue readField(ResultSet rs, int position) = 0;  // from 1
    // True when the statement ran; every result it returns is drained.
    virtual bool executeStatement(const std::string& sql) = 0;
    // Sends the queries in one round trip, their texts joined as they stand,
    // and gives one entry per query, in order: its result set (read whole,
    // positioned on its first row), or 0 for a query that failed on its own
    // (SQL Server goes on with a batch after, say, a permission error) and for
    // every query the batch did not reach (the server refused the batch as a
    // whole, timed out, the connection was lost). Every query is to give one
    // result set. All 0 when a text is empty or nothing is open. lastFailure
    // tells the first failure met, None when every query was answered.
    virtual std::vector<ResultSet> runBatch(const std::vector<std::string>& queries) = 0;

    // Why the last call failed. A session that cannot tell says Refused, which
    // asks for nothing more than a failure always did.
    virtual SqlFailure lastFailure() const { return SqlFailure::Refused; }
    // What the server said when it refused the last executeStatement (its
    // message, without the driver's bracketed prefixes), in GBK; empty after a
    // success, a timeout or a lost connection, and from a session that cannot tell.
    virtual std::string lastStatementMessage() const { return {}; }

    // How many answers this session has cut since it was made: a result set
    // past kMaxAnswerRows rows, or a field past kMaxFieldBytes, keeps what came
    // before the bound. A session that cannot cut says 0.
    static constexpr std::size_t kMaxAnswerRows = 100000;
    static constexpr std::size_t kMaxFieldBytes = 64 * 1024;
    virtual int answersCut() const { return 0; }

    // True while a call is under way and its caller waits processing window
    // events (a session whose calls run elsewhere); never for a session whose
    // calls block their caller.
    virtual bool waiting() const { return false; }
};
