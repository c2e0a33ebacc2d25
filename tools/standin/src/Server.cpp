/*
 * Serves a TDS endpoint on a TCP port, one worker thread per connection. start binds the socket
 * and runs acceptLoop on its own thread, which hands each accepted socket to a new Worker running
 * a Connection. stop makes one eventfd readable, which wakes every poll in the process, then joins
 * all threads. A Connection answers a PRELOGIN and a LOGIN7, then loops over messages: batches and
 * RPCs go through execute, which records the text, applies the first matching fault and runs the
 * SQL against the shared State. stateMutex guards catalogue and faults, recordMutex guards records
 * and the event sink, and public methods take the same locks while serving.
 */
#include "standin/Server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "Catalogue.h"
#include "Sql.h"
#include "Tds.h"
#include "Text.h"

namespace karvath::standin {

namespace {

using Clock = std::chrono::steady_clock;
using tds::Bytes;

// Far above anything a client of the stand-in sends; a bound on what one message may cost.
constexpr std::size_t kMaxMessage = 64 * 1024 * 1024;

// Keeps each field on one tab-free log line: backslash, tab, LF and CR become two-character
// escapes, other bytes below 0x20 and 0x7f become \xHH, and every other byte, including bytes of
// 0x80 and above, is copied unchanged.
std::string escapeField(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            // Backslash is doubled so a literal backslash followed by "t" cannot be mistaken for
            // an escaped tab.
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                // Other control characters (FreeTDS sends "host\0port" as the
                // server name) as \xHH, so the log stays text.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    // Example: byte 0x1b gives high nibble 1 and low nibble b, so "\x1b".
                    static const char kHex[] = "0123456789abcdef";
                    out += "\\x";
                    out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xf];
                    out += kHex[static_cast<unsigned char>(c) & 0xf];
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// A plain pattern is a case-sensitive substring test, so an empty pattern matches every statement.
// A regex is compiled again on every call and searched anywhere in the text. An invalid regex is
// reported as no match, so that fault entry never fires and nothing is thrown into the connection
// thread.
bool faultMatches(const StatementFault& f, const std::string& sql) {
    if (!f.regex) return sql.find(f.pattern) != std::string::npos;
    try {
        return std::regex_search(sql,
                                 std::regex(f.pattern, std::regex::ECMAScript | std::regex::icase));
    } catch (const std::regex_error&) {
        return false;
    }
}

// Returns the first version in the listed order that the client's number reaches, so the order of
// the list decides which version wins. 0 means the request is below all five, and login then ends
// the connection.
std::uint32_t negotiateVersion(std::uint32_t asked) {
    for (std::uint32_t v : {tds::kTds74, tds::kTds73B, tds::kTds73A, tds::kTds72, tds::kTds71}) {
        if (asked >= v) return v;
    }
    return 0;
}

}  // namespace

// Shared by the accept thread, every worker thread and the public Server methods. It lives until
// ~Server, which stops and joins every thread first.
struct Server::Impl {
    State state;
    ServerOptions options;
    // Every runBatch call holds this lock, so batches from different connections never run against
    // the catalogue at the same time.
    mutable std::mutex stateMutex;  // state and faults
    Faults faults;

    // emit expects this lock held, which keeps sink calls from different threads one at a time.
    mutable std::mutex recordMutex;  // records and the sink
    std::vector<LoginRecord> loginRecords;
    std::vector<StatementRecord> statementRecords;
    std::function<void(const std::string&)> sink;

    int listenFd = -1;
    // Nothing reads it back after stop writes it, so it stays readable and wakes every poll that
    // watches it, now or later.
    int wakeFd = -1;  // an eventfd that becomes readable once, at stop
    int port = 0;
    std::string error;
    // Atomic so send can read it on each response without taking stateMutex.
    std::atomic<int> latencyMs{0};
    std::atomic<bool> running{false};
    // Connection ids start at 1 and also feed the spid.
    std::atomic<int> nextConnection{1};
    std::thread acceptThread;

    // finished is set by the worker thread itself as its last step, so reapFinished(false) joins
    // only threads that have already ended.
    struct Worker {
        std::thread thread;
        std::atomic<bool> finished{false};
    };
    std::mutex workersMutex;
    // A std::list, because each worker thread holds a reference to its own Worker, and erasing
    // other elements must not move it.
    std::list<Worker> workers;

    // With no sink set, the event is dropped.
    void emit(const std::string& line) {
        // recordMutex held by the caller
        if (sink) sink(line);
    }

    void acceptLoop();
    void reapFinished(bool all);
};

namespace {

// Lives on its worker thread's stack for one socket. It owns the negotiated version, the packet
// size, the session and the prepared-statement handles, none of which another connection sees.
class Connection {
public:
    Connection(Server::Impl& server, int fd, int id)
        : srv_(server), fd_(fd), id_(id), spid_(static_cast<std::uint16_t>(50 + id % 30000)) {}

    // CONNECT and DISCONNECT are always emitted as a pair, even when the login fails. Messages are
    // handled only after a successful login.
    void serve() {
        {
            std::lock_guard lock(srv_.recordMutex);
            srv_.emit("CONNECT\t" + std::to_string(id_));
        }
        if (login()) {
            while (handleMessage()) {
            }
        }
        std::lock_guard lock(srv_.recordMutex);
        srv_.emit("DISCONNECT\t" + std::to_string(id_));
    }

private:
    enum class Read { Ok, Closed, Timeout };

    // Waits until the socket is readable; Closed at stop, Timeout when the deadline passes.
    Read waitReadable(std::optional<Clock::time_point> deadline) {
        while (true) {
            int timeout = -1;
            if (deadline) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
                if (left <= 0) return Read::Timeout;
                timeout = static_cast<int>(left);
            }
            pollfd fds[2] = {{fd_, POLLIN, 0}, {srv_.wakeFd, POLLIN, 0}};
            const int n = ::poll(fds, 2, timeout);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || (fds[1].revents & POLLIN)) return Read::Closed;
            if (fds[0].revents) return Read::Ok;
        }
    }

    // Loops over partial recvs and retries EINTR. It returns false on an orderly close (recv gives
    // 0), on an error or at stop, and it has no deadline.
    bool readExact(std::uint8_t* buf, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            if (waitReadable(std::nullopt) != Read::Ok) return false;
            const ssize_t r = ::recv(fd_, buf + got, n - got, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }

    // Reads one message (packets up to the one marked end of message).
    Read readMessage(std::uint8_t& type, Bytes& payload,
                     std::optional<Clock::time_point> deadline = std::nullopt) {
        // Only this first wait honours the deadline. Once a message has started, the rest is read
        // with readExact and no deadline, so a half-sent message blocks until it completes or the
        // connection ends.
        payload.clear();
        const Read first = waitReadable(deadline);
        if (first != Read::Ok) return first;
        bool firstPacket = true;
        while (true) {
            std::uint8_t header[tds::kHeaderSize];
            if (!readExact(header, sizeof header)) return Read::Closed;
            // The length is big-endian and includes the header. For example, bytes 0x10 0x00 give
            // 4096, so 4096 minus kHeaderSize payload bytes follow.
            const std::size_t length = (header[2] << 8) | header[3];
            if (length < tds::kHeaderSize) return Read::Closed;
            // The message type comes from the first packet only, and the types of later packets
            // are ignored.
            if (firstPacket) type = header[0];
            firstPacket = false;
            const std::size_t at = payload.size();
            // Checked before the resize, so a peer announcing endless packets ends its connection
            // instead of growing the buffer past 64 MiB.
            if (at + length > kMaxMessage) return Read::Closed;
            payload.resize(at + length - tds::kHeaderSize);
            if (!readExact(payload.data() + at, length - tds::kHeaderSize)) return Read::Closed;
            if (header[1] & tds::kStatusEom) return Read::Ok;
        }
    }

    // The latency wait comes before framing. framePackets splits the payload by the negotiated
    // packet size and stamps the spid.
    bool send(std::uint8_t type, const Bytes& payload) {
        const int latency = srv_.latencyMs.load();
        if (latency > 0 && !pause(latency)) return false;
        const Bytes wire = tds::framePackets(type, payload, packetSize_, spid_);
        std::size_t sent = 0;
        while (sent < wire.size()) {
            // MSG_NOSIGNAL makes a write to a peer that has gone away return an error instead of
            // raising SIGPIPE for the whole process.
            const ssize_t n = ::send(fd_, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool sendTokens(tds::TokenWriter& w) { return send(tds::kTabularResult, w.bytes()); }

    // Sleeps without reading the socket; false when the server stops meanwhile.
    bool pause(int ms) {
        pollfd wake{srv_.wakeFd, POLLIN, 0};
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (true) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return true;
            const int n = ::poll(&wake, 1, static_cast<int>(left));
            // A 0 or negative result (timeout or EINTR) loops and recomputes the time left from
            // the fixed deadline.
            if (n > 0) return false;
        }
    }

    // Returns a copy, so login can use the faults through its pause without holding stateMutex.
    Faults currentFaults() {
        std::lock_guard lock(srv_.stateMutex);
        return srv_.faults;
    }

    // A silent server reads whatever comes and answers nothing until the client gives up.
    bool silent() {
        std::lock_guard lock(srv_.stateMutex);
        return srv_.faults.silent;
    }
    // Reads and drops messages until the client closes or the server stops, then returns false so
    // the connection is closed.
    bool ignoreAll() {
        std::uint8_t type = 0;
        Bytes payload;
        while (readMessage(type, payload) == Read::Ok) {
        }
        return false;
    }

    // The order is an optional PRELOGIN, then a LOGIN7, with the silent check after each read. It
    // returns true only when the login succeeded and dropAfterLogin is off.
    bool login() {
        std::uint8_t type = 0;
        Bytes payload;
        if (readMessage(type, payload) != Read::Ok) return false;
        if (silent()) return ignoreAll();
        if (type == tds::kPrelogin) {
            const auto request = tds::parsePrelogin(payload);
            if (!request) return false;
            if (!send(tds::kTabularResult, tds::preloginResponse())) return false;
            // No TLS here: a client that insists on encryption is refused by closing.
            const auto enc = request->encryption.value_or(tds::kEncryptOff) & 0x0F;
            if (enc == tds::kEncryptOn || enc == tds::kEncryptReq) {
                std::lock_guard lock(srv_.recordMutex);
                srv_.emit("REFUSED\t" + std::to_string(id_) + "\tencryption required");
                return false;
            }
            if (readMessage(type, payload) != Read::Ok) return false;
            if (silent()) return ignoreAll();
        }
        if (type != tds::kLogin7) return false;
        const auto login = tds::parseLogin7(payload);
        if (!login) return false;
        // Every TokenWriter on this connection is built with this version.
        version_ = negotiateVersion(login->tdsVersion);
        if (version_ == 0) return false;  // TDS 7.0 and older are not spoken here

        // Faults are copied once. The delay comes before the credentials are checked, so a refused
        // login is also delayed.
        const Faults faults = currentFaults();
        if (faults.loginDelayMs > 0 && !pause(faults.loginDelayMs)) return false;

        // An empty database means master. A match found case-insensitively replaces the client's
        // spelling with the catalogue's, so for example "SHOP" becomes "Shop" in the ENVCHANGE.
        std::string database = login->database.empty() ? "master" : login->database;
        bool accepted = false;
        bool knownDatabase = false;
        {
            std::lock_guard lock(srv_.stateMutex);
            // refuseLogins and SSPI logins never succeed. The user is compared without case and
            // the password exactly. With no break, when several logins match, the last one's msdb
            // and mirroring rights are kept.
            if (!faults.refuseLogins && !login->sspi) {
                for (const Login& l : srv_.state.logins) {
                    if (equalsNoCase(l.user, login->user) && l.password == login->password) {
                        accepted = true;
                        session_.readsMsdb = l.readsMsdb;
                        session_.readsMirroring = l.readsMirroring;
                    }
                }
            }
            // The database is looked up even when the credentials failed, so the error chosen
            // below can tell the two cases apart.
            if (const Database* db = srv_.state.findDatabase(database)) {
                knownDatabase = true;
                database = db->name;
            }
        }
        const bool ok = accepted && knownDatabase;
        {
            std::lock_guard lock(srv_.recordMutex);
            // The record keeps the database field exactly as the client sent it, possibly empty,
            // and not the resolved name.
            srv_.loginRecords.push_back({id_, login->user, login->password, login->hostName,
                                         login->database, login->appName, login->serverName,
                                         login->tdsVersion, login->packetSize, ok});
            srv_.emit("LOGIN\t" + std::to_string(id_) + "\t" + escapeField(login->user) + "\t" +
                      escapeField(login->password) + "\t" + escapeField(login->hostName) + "\t" +
                      escapeField(login->database) + "\t" + escapeField(login->appName) + "\t" +
                      escapeField(login->serverName) + "\t" + (ok ? "ok" : "failed"));
        }

        tds::TokenWriter w(version_);
        if (!ok) {
            // Error 4060 is added only when the credentials were right but the database is
            // unknown. Error 18456 always follows, and the connection then closes.
            if (accepted) {
                w.message(true, 4060, 1, 11,
                          "Cannot open database \"" + database +
                              "\" requested by the login. The login failed.",
                          session_.serverName);
            }
            w.message(true, 18456, 1, 14, "Login failed for user '" + login->user + "'.",
                      session_.serverName);
            w.done(tds::kDoneError, 0, 0);
            sendTokens(w);
            return false;
        }
        // A server packet size overrides the client's. 0 means the default, and anything else is
        // clamped: a request of 100 becomes 512, and 65536 becomes 32767.
        const std::uint32_t asked =
            srv_.options.packetSize != 0 ? srv_.options.packetSize : login->packetSize;
        packetSize_ =
            asked == 0 ? tds::kDefaultPacketSize : std::clamp<std::uint32_t>(asked, 512, 32767);
        session_.database = database;
        // The order of the login response is database change, message 5701, collation, language,
        // message 5703, LOGINACK, a feature-extension ack only if the client sent an extension,
        // packet size, then DONE.
        w.envChange(tds::kEnvDatabase, database, "master");
        w.message(false, 5701, 2, 0, "Changed database context to '" + database + "'.",
                  session_.serverName);
        w.envChangeCollation();
        w.envChange(tds::kEnvLanguage, "us_english", "");
        w.message(false, 5703, 1, 0, "Changed language setting to us_english.",
                  session_.serverName);
        w.loginAck(version_);
        if (login->extension) w.featureExtAck();
        const std::string size = std::to_string(packetSize_);
        w.envChange(tds::kEnvPacketSize, size, size);
        w.done(tds::kDoneFinal, 0, 0);
        if (!sendTokens(w)) return false;
        // With dropAfterLogin set, the client receives a full successful login and then the
        // connection closes.
        return !faults.dropAfterLogin;
    }

    bool answerAttention() {
        tds::TokenWriter w(version_);
        // A DONE with the attention flag and no row count, which ends the client's cancel.
        w.done(tds::kDoneAttn, 0, 0);
        return sendTokens(w);
    }

    // Waits out a delayed statement. Returns Ok when the delay passed, Timeout when the client
    // cancelled it with an ATTENTION (already answered), Closed when the connection ended.
    Read delay(int ms) {
        // The deadline is fixed once, so messages that arrive do not extend the wait. Any message
        // other than an ATTENTION is read and dropped. While silent, an ATTENTION is dropped too
        // and the wait goes on.
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (true) {
            std::uint8_t type = 0;
            Bytes payload;
            const Read r = readMessage(type, payload, deadline);
            // A timeout of the read means the whole delay passed, which is reported as Ok.
            if (r == Read::Timeout) return Read::Ok;
            if (r == Read::Closed) return Read::Closed;
            if (type == tds::kAttention && !silent()) {
                {
                    std::lock_guard lock(srv_.recordMutex);
                    srv_.emit("ATTENTION\t" + std::to_string(id_));
                }
                return answerAttention() ? Read::Timeout : Read::Closed;
            }
        }
    }

    bool handleMessage() {
        std::uint8_t type = 0;
        Bytes payload;
        // A false result ends the connection, as does any message type not handled below.
        if (readMessage(type, payload) != Read::Ok) return false;
        if (silent()) {
            // While silent, batches are logged as IGNORED with their text, RPCs are logged with
            // empty text, and other messages are just swallowed. Returning true keeps reading.
            if (type == tds::kSqlBatch || type == tds::kRpc) {
                const auto sql = type == tds::kSqlBatch ? tds::batchText(payload, version_)
                                                        : std::optional<std::string>();
                std::lock_guard lock(srv_.recordMutex);
                srv_.emit("IGNORED\t" + std::to_string(id_) + "\t" + escapeField(sql.value_or("")));
            }
            return true;
        }
        switch (type) {
            case tds::kSqlBatch:
                return batch(payload);
            case tds::kAttention: {
                // The statement it meant to cancel has already been answered.
                std::lock_guard lock(srv_.recordMutex);
                srv_.emit("ATTENTION\t" + std::to_string(id_));
            }
                return answerAttention();
            case tds::kTransactionManager: {
                // Transaction-manager requests are acknowledged with a bare DONE and change
                // nothing.
                tds::TokenWriter w(version_);
                w.done(tds::kDoneFinal, 0, 0);
                return sendTokens(w);
            }
            case tds::kRpc:
                return rpc(payload);
            default:
                return false;
        }
    }

    // Answer: the caller sends w. Answered: nothing is to be sent. Close: end the connection
    // without sending.
    enum class Outcome { Answer, Answered, Close };

    // Records `sql`, applies the faults that match it and runs it into `w`. Answered: an
    // ATTENTION cancelled it and has been acknowledged; Close: the connection is to end.
    Outcome execute(const std::string& sql, tds::TokenWriter& w, bool& ok) {
        // Counted before any fault applies and for RPC calls too. With dropAfterStatements set to
        // 2, two statements run and the third closes the connection.
        ++requests_;
        {
            std::lock_guard lock(srv_.recordMutex);
            srv_.statementRecords.push_back({id_, sql});
            srv_.emit("SQL\t" + std::to_string(id_) + "\t" + escapeField(sql));
        }
        std::optional<StatementFault> fault;
        int dropAfter = -1;
        bool refuseBatches = false;
        bool stuck = false;
        {
            std::lock_guard lock(srv_.stateMutex);
            dropAfter = srv_.faults.dropAfterStatements;
            refuseBatches = srv_.faults.refuseBatches;
            auto& list = srv_.faults.statements;
            // The first match wins. times counts down and the entry is erased when it reaches
            // zero, so times 2 fires on two matches, while times 0 never runs out. The break right
            // after the erase is required because `it` is then invalid.
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (!faultMatches(*it, sql)) continue;
                fault = *it;
                if (it->times > 0 && --it->times == 0) list.erase(it);
                break;
            }
            // GetStuck is not applied to this statement alone. It sets the shared stuck flag,
            // which then holds this statement and every later one on all connections, until the
            // flag is cleared through the public API.
            if (fault && fault->action == StatementFault::Action::GetStuck) {
                srv_.faults.stuck = true;
                fault.reset();
            }
            stuck = srv_.faults.stuck;
        }
        if (stuck) {
            // Held until cancelled (or an hour has passed); it then does not run.
            const Read r = delay(3600 * 1000);
            if (r == Read::Closed) return Outcome::Close;
            if (r == Read::Timeout) return Outcome::Answered;
        }
        // Checked after the stuck wait, so a held statement can still end in a close once it is
        // released.
        if (dropAfter >= 0 && requests_ > dropAfter) return Outcome::Close;
        if (refuseBatches && statementCount(sql) > 1) {
            refuseBatch(session_, w);
            ok = false;
            return Outcome::Answer;
        }
        // Delay falls through after its wait, so the statement still runs. PermissionError answers
        // with denyBatch instead of running it.
        if (fault) {
            switch (fault->action) {
                case StatementFault::Action::Delay: {
                    const Read r = delay(fault->delayMs);
                    if (r == Read::Closed) return Outcome::Close;
                    if (r == Read::Timeout) return Outcome::Answered;
                    break;
                }
                case StatementFault::Action::PermissionError:
                    denyBatch(sql, fault->errorNumber, session_, w);
                    ok = false;
                    return Outcome::Answer;
                case StatementFault::Action::DropConnection:
                    return Outcome::Close;
                case StatementFault::Action::GetStuck:
                    break;
                // The flag is shared by all connections. This statement gets no response, and
                // returning Answered keeps the connection reading, now silently.
                case StatementFault::Action::GoSilent: {
                    std::lock_guard lock(srv_.stateMutex);
                    srv_.faults.silent = true;
                    return Outcome::Answered;  // never answered
                }
                case StatementFault::Action::DropDatabase:
                case StatementFault::Action::RunThenDrop:
                    break;
                // Runs only the first `answered` statements (negative counts as 0) and sends what
                // they produced. For an RPC this goes out without a return status or DONEPROC, and
                // the connection then closes.
                case StatementFault::Action::DropMidBatch: {
                    {
                        std::lock_guard lock(srv_.stateMutex);
                        runBatch(sql, srv_.state, session_, w,
                                 static_cast<std::size_t>(std::max(0, fault->answered)));
                    }
                    sendTokens(w);
                    return Outcome::Close;
                }
            }
        }
        // The lock is held from the run through the database removal, so no other connection sees
        // the state between the two.
        std::lock_guard lock(srv_.stateMutex);
        ok = runBatch(sql, srv_.state, session_, w);
        if (fault && fault->action == StatementFault::Action::DropDatabase) {
            srv_.state.removeDatabase(fault->database);
        }
        if (fault && fault->action == StatementFault::Action::RunThenDrop) return Outcome::Close;
        return Outcome::Answer;
    }

    bool batch(const Bytes& payload) {
        const auto sql = tds::batchText(payload, version_);
        // A batch whose text cannot be decoded ends the connection.
        if (!sql) return false;
        tds::TokenWriter w(version_);
        bool ok = true;
        switch (execute(*sql, w, ok)) {
            case Outcome::Answer:
                return sendTokens(w);
            case Outcome::Answered:
                return true;
            case Outcome::Close:
                return false;
        }
        return false;
    }

    // Returns nullptr when the index is past the end or the parameter is not text.
    static const std::string* textParam(const tds::RpcRequest& r, std::size_t i) {
        return i < r.params.size() ? std::get_if<std::string>(&r.params[i].value) : nullptr;
    }

    // The prepared-statement procedures FreeTDS's ODBC driver calls (SQLPrepare/SQLExecute).
    bool rpc(const Bytes& payload) {
        // An RPC that cannot be parsed ends the connection.
        const auto call = tds::parseRpc(payload, version_);
        if (!call) return false;
        tds::TokenWriter w(version_);
        // Tokens written while in-proc are marked as coming from inside a procedure. finish turns
        // this off before adding return status 0 or 1, the handle as an output value named after
        // parameter 0, and DONEPROC.
        w.setInProc(true);
        auto finish = [&](bool ok, std::optional<std::int32_t> handle) {
            w.setInProc(false);
            w.returnStatus(ok ? 0 : 1);
            if (handle) w.returnValueInt(0, call->params[0].name, *handle);
            w.doneProc(ok ? tds::kDoneFinal : tds::kDoneError);
            return sendTokens(w);
        };
        auto fail = [&](std::int32_t number, std::uint8_t state, const std::string& text) {
            w.message(true, number, state, 16, text, session_.serverName);
            return finish(false, std::nullopt);
        };
        auto run = [&](const std::string& sql, std::optional<std::int32_t> handle) {
            bool ok = true;
            switch (execute(sql, w, ok)) {
                case Outcome::Answer:
                    return finish(ok, handle);
                case Outcome::Answered:
                    return true;
                case Outcome::Close:
                    return false;
            }
            return false;
        };
        switch (call->procId) {
            case tds::kSpExecuteSql:
                // sp_executesql takes its SQL from parameter 0. Without it, the call falls through
                // to the unknown-procedure error.
                if (const std::string* sql = textParam(*call, 0)) return run(*sql, std::nullopt);
                break;
            case tds::kSpPrepExec:
            case tds::kSpPrepare:
                if (const std::string* sql = textParam(*call, 2)) {
                    // Handles are per connection and sequential from 1. The SQL is stored before
                    // it runs, so the handle stays valid even if this execution fails.
                    const std::int32_t handle = nextHandle_++;
                    prepared_[handle] = *sql;
                    if (call->procId == tds::kSpPrepare) return finish(true, handle);
                    return run(*sql, handle);
                }
                break;
            case tds::kSpExecute:
            case tds::kSpUnprepare: {
                // The handle is read as a 64-bit value and narrowed to 32 bits. A missing handle
                // is reported as handle 0 in error 8179.
                const auto* h = call->params.empty()
                                    ? nullptr
                                    : std::get_if<std::int64_t>(&call->params[0].value);
                const auto it = h ? prepared_.find(static_cast<std::int32_t>(*h)) : prepared_.end();
                if (it == prepared_.end()) {
                    return fail(8179, 4,
                                "Could not find prepared statement with handle " +
                                    std::to_string(h ? *h : 0) + ".");
                }
                if (call->procId == tds::kSpUnprepare) {
                    prepared_.erase(it);
                    return finish(true, std::nullopt);
                }
                return run(it->second, std::nullopt);
            }
            default:
                break;
        }
        // Any other procedure, or a known one without its text parameter, gets error 2812 naming
        // it, or "#" plus the id when the client sent no name.
        const std::string name =
            call->procName.empty() ? "#" + std::to_string(call->procId) : call->procName;
        return fail(2812, 62, "Could not find stored procedure '" + name + "'.");
    }

    Server::Impl& srv_;
    int fd_;
    int id_;
    std::uint16_t spid_;
    std::uint32_t version_ = tds::kTds74;
    std::uint32_t packetSize_ = tds::kDefaultPacketSize;
    // Holds the current database and the login's msdb and mirroring rights that runBatch consults.
    Session session_;
    int requests_ = 0;
    std::int32_t nextHandle_ = 1;
    std::map<std::int32_t, std::string> prepared_;
};

}  // namespace

// Joins while holding workersMutex. With all set, this waits for every connection to end, which
// stop makes happen by waking their polls first.
void Server::Impl::reapFinished(bool all) {
    std::lock_guard lock(workersMutex);
    for (auto it = workers.begin(); it != workers.end();) {
        if (all || it->finished) {
            if (it->thread.joinable()) it->thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
}

void Server::Impl::acceptLoop() {
    while (true) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        // The wake descriptor ends the loop. Failed accepts are skipped so one bad connection does
        // not stop the listener.
        if (n < 0 || (fds[1].revents & POLLIN)) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Finished workers are joined here, before each new one is added, so ended threads do not
        // pile up while serving.
        reapFinished(false);
        std::lock_guard lock(workersMutex);
        Worker& w = workers.emplace_back();
        const int id = nextConnection++;
        // The lambda captures its Worker by reference, which stays valid because the Worker is in
        // a std::list. The socket is closed before finished is set, so a join never waits on an
        // open socket.
        w.thread = std::thread([this, fd, id, &w] {
            Connection(*this, fd, id).serve();
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
            w.finished = true;
        });
    }
}

Server::Server(State state, ServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->state = std::move(state);
    impl_->options = std::move(options);
    // Copied into the atomic that send reads, where setLatency can later change it.
    impl_->latencyMs = impl_->options.latencyMs;
}

Server::~Server() { stop(); }

int Server::start() {
    Impl& s = *impl_;
    // A second call returns the port already bound.
    if (s.running) return s.port;
    {
        std::lock_guard lock(s.stateMutex);
        // Real files are prepared under the state lock before any socket exists, so a failure
        // leaves nothing to clean up.
        if (!prepareRealFiles(s.state, false, &s.error)) return 0;
    }
    s.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.listenFd < 0) {
        s.error = std::string("socket: ") + std::strerror(errno);
        return 0;
    }
    const int one = 1;
    ::setsockopt(s.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(s.options.port));
    if (::inet_pton(AF_INET, s.options.host.c_str(), &addr.sin_addr) != 1) {
        s.error = "not an IPv4 address: " + s.options.host;
        ::close(s.listenFd);
        s.listenFd = -1;
        return 0;
    }
    socklen_t len = sizeof addr;
    // With port 0 the kernel picks a port, and getsockname reads back the one chosen.
    if (::bind(s.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(s.listenFd, 64) != 0 ||
        ::getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        s.error = std::string("bind/listen: ") + std::strerror(errno);
        ::close(s.listenFd);
        s.listenFd = -1;
        return 0;
    }
    s.wakeFd = ::eventfd(0, EFD_CLOEXEC);
    s.port = ntohs(addr.sin_port);
    // running is set before the thread starts, so a stop from another thread finds it set.
    s.running = true;
    // Captures the Impl by reference. The Impl outlives the thread because ~Server calls stop,
    // which joins it.
    s.acceptThread = std::thread([&s] { s.acceptLoop(); });
    return s.port;
}

void Server::stop() {
    Impl& s = *impl_;
    // exchange makes stop run once, so the destructor after an explicit stop does nothing.
    if (!s.running.exchange(false)) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(s.wakeFd, &one, sizeof one);
    // The accept thread is joined before the workers, so no new worker can appear while they are
    // reaped.
    if (s.acceptThread.joinable()) s.acceptThread.join();
    s.reapFinished(true);
    ::close(s.listenFd);
    ::close(s.wakeFd);
    s.listenFd = -1;
    s.wakeFd = -1;
}

int Server::port() const { return impl_->port; }
std::string Server::lastError() const { return impl_->error; }

std::vector<LoginRecord> Server::logins() const {
    std::lock_guard lock(impl_->recordMutex);
    return impl_->loginRecords;
}

std::vector<StatementRecord> Server::statements() const {
    std::lock_guard lock(impl_->recordMutex);
    return impl_->statementRecords;
}

std::vector<std::string> Server::statementTexts() const {
    std::lock_guard lock(impl_->recordMutex);
    std::vector<std::string> out;
    out.reserve(impl_->statementRecords.size());
    for (const auto& r : impl_->statementRecords) out.push_back(r.sql);
    return out;
}

void Server::clearRecords() {
    std::lock_guard lock(impl_->recordMutex);
    impl_->loginRecords.clear();
    impl_->statementRecords.clear();
}

void Server::setEventSink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(impl_->recordMutex);
    impl_->sink = std::move(sink);
}

void Server::setFaults(Faults faults) {
    std::lock_guard lock(impl_->stateMutex);
    impl_->faults = std::move(faults);
}

Faults Server::faults() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->faults;
}

void Server::addStatementFault(StatementFault fault) {
    std::lock_guard lock(impl_->stateMutex);
    impl_->faults.statements.push_back(std::move(fault));
}

void Server::setSilent(bool silent) {
    std::lock_guard lock(impl_->stateMutex);
    impl_->faults.silent = silent;
}

// Negative values become 0, which turns the wait off.
void Server::setLatency(int ms) { impl_->latencyMs = ms > 0 ? ms : 0; }

int Server::latency() const { return impl_->latencyMs; }

// Returns a copy, which later changes do not affect.
State Server::snapshot() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->state;
}

// The change runs with stateMutex held, so it must not call Server methods that take stateMutex,
// because std::mutex cannot be locked twice by one thread.
void Server::update(const std::function<void(State&)>& change) {
    std::lock_guard lock(impl_->stateMutex);
    change(impl_->state);
}

std::optional<Recovery> Server::recovery(std::string_view database) const {
    std::lock_guard lock(impl_->stateMutex);
    // The lookup is case-insensitive, and an unknown database gives nullopt.
    const Database* db = impl_->state.findDatabase(database);
    if (!db) return std::nullopt;
    return db->recovery;
}

std::optional<std::int64_t> Server::fileSizePages(std::string_view database,
                                                  std::string_view logicalName) const {
    std::lock_guard lock(impl_->stateMutex);
    const Database* db = impl_->state.findDatabase(database);
    const DbFile* f = db ? db->findFile(logicalName) : nullptr;
    if (!f) return std::nullopt;
    return currentPages(impl_->state, *f);
}

std::optional<std::string> Server::physicalPath(std::string_view database,
                                                std::string_view logicalName) const {
    std::lock_guard lock(impl_->stateMutex);
    const Database* db = impl_->state.findDatabase(database);
    const DbFile* f = db ? db->findFile(logicalName) : nullptr;
    if (!f) return std::nullopt;
    return reportedPath(impl_->state, *f);
}

}  // namespace karvath::standin
