// The stand-in's pieces that need no network: state files, text conversion, tokenizer, framing.
#include <gtest/gtest.h>

#include "Sql.h"
#include "Tds.h"
#include "Text.h"
#include "standin/Decode.h"
#include "standin/Server.h"

namespace karvath::standin {
namespace {

// The cases cover the empty string, a CJK name, bracket and quote characters and a four-byte UTF-8
// sequence, so each must survive UTF-8 to UTF-16 and back unchanged.
TEST(StandinText, Utf16RoundTrip) {
    const std::string texts[] = {"", "master", "销售库", "a]b'c", "emoji \xF0\x9F\x98\x80 too"};
    for (const std::string& t : texts) {
        EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(t)), t);
    }
    EXPECT_EQ(utf8ToUtf16("销"), std::u16string(u"\u9500"));
    EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80").size(), 2u);  // a surrogate pair
    // A lone invalid byte becomes the replacement character U+FFFD. It is kept out of the
    // round-trip list above because it cannot come back as the original byte.
    EXPECT_EQ(utf8ToUtf16("\xFF"), std::u16string(u"\uFFFD"));
}

TEST(StandinText, NamesCompareLikeACaseInsensitiveCollation) {
    EXPECT_TRUE(equalsNoCase("Shop_LOG", "shop_log"));
    EXPECT_TRUE(equalsNoCase("销售库", "销售库"));
    // A trailing space makes the names differ, so the comparison does not pad or trim before
    // matching.
    EXPECT_FALSE(equalsNoCase("Shop", "Shop "));
}

TEST(StandinSql, TokenizerUnquotesNamesAndLiterals) {
    // The input mixes a doubled closing bracket, a doubled quote, an N-prefixed literal, a line
    // comment and a block comment. Comments leave no token, and each escape is collapsed in the
    // token text.
    const auto r = tokenize("USE [a]]b] SELECT N'x''y', 'z' -- c\n/* d */ 42;");
    ASSERT_FALSE(r.unclosed);
    std::vector<std::pair<SqlToken::Kind, std::string>> got;
    for (const SqlToken& t : r.tokens) got.emplace_back(t.kind, t.text);
    using K = SqlToken::Kind;
    const std::vector<std::pair<K, std::string>> expected = {
        {K::Word, "USE"},    {K::Quoted, "a]b"}, {K::Word, "SELECT"},
        {K::NString, "x'y"}, {K::Symbol, ","},   {K::String, "z"},
        {K::Number, "42"},   {K::Symbol, ";"},   {K::End, ""}};
    EXPECT_EQ(got, expected);
    // When a literal or bracketed name is never closed, unclosed carries the text read after the
    // opening mark. When everything closes, as checked above, it tests false.
    EXPECT_EQ(tokenize("SELECT N'abc").unclosed, "abc");
    EXPECT_EQ(tokenize("USE [abc").unclosed, "abc");
}

TEST(StandinTds, PacketsRespectThePacketSize) {
    tds::Bytes payload(1500);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
    // With 512-byte packets and an 8-byte header, each packet carries at most 504 payload bytes.
    // 1500 bytes therefore split into three packets, and the wire grows by three headers.
    const tds::Bytes wire = tds::framePackets(tds::kTabularResult, payload, 512, 51);
    // 504 payload bytes per packet: 504 + 504 + 492.
    ASSERT_EQ(wire.size(), 1500u + 3 * tds::kHeaderSize);
    tds::Bytes joined;
    std::size_t at = 0;
    int packets = 0;
    while (at < wire.size()) {
        // Bytes 2 and 3 hold the packet length big-endian, and that length counts the header.
        // Adding it to at jumps straight to the next header.
        const std::size_t len = (wire[at + 2] << 8) | wire[at + 3];
        EXPECT_LE(len, 512u);
        // Packet ids start at 1 and rise by one per packet.
        EXPECT_EQ(wire[at + 6], packets + 1);  // packet id
        ++packets;
        // Only the packet that ends exactly at the end of the wire may carry the end-of-message
        // status; every earlier one must have status 0.
        const bool last = at + len == wire.size();
        EXPECT_EQ(wire[at + 1], last ? tds::kStatusEom : 0);
        // The header's 8 bytes are skipped so that joined rebuilds the payload alone, which must
        // equal the original byte pattern.
        joined.insert(joined.end(), wire.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      wire.begin() + static_cast<std::ptrdiff_t>(at + len));
        at += len;
    }
    EXPECT_EQ(packets, 3);
    EXPECT_EQ(joined, payload);
}

TEST(StandinTds, PasswordObfuscationIsUndoneByTheLoginParser) {
    // A minimal TDS 7.4 LOGIN7 carrying user and password only.
    const std::u16string user = u"sa";
    const tds::Bytes password = tds::obfuscatePassword("Kärvath#2026");
    // The fixed part is 94 zero bytes; the variable data is appended after it, so each offset
    // written below is the packet size just before that field's bytes are pushed.
    tds::Bytes p(94, 0);
    auto put16 = [&](std::size_t at, std::size_t v) {
        p[at] = static_cast<std::uint8_t>(v);
        p[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    // These two bytes are what the parser must read as kTds74, as the assertion on tdsVersion
    // checks.
    p[4] = 0x04;
    p[7] = 0x74;
    // Each field is an offset pair followed by a length counted in UTF-16 units, not bytes.
    put16(40, p.size());
    put16(42, user.size());
    for (char16_t ch : user) {
        p.push_back(static_cast<std::uint8_t>(ch));
        p.push_back(static_cast<std::uint8_t>(ch >> 8));
    }
    put16(44, p.size());
    put16(46, password.size() / 2);
    p.insert(p.end(), password.begin(), password.end());
    // The remaining variable fields all point at the end of the packet and keep their zero length,
    // so the parser sees them as empty; database is checked to come out as "".
    for (std::size_t at : {36u, 48u, 52u, 64u, 68u}) put16(at, p.size());
    const auto login = tds::parseLogin7(p);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->tdsVersion, tds::kTds74);
    EXPECT_EQ(login->user, "sa");
    EXPECT_EQ(login->password, "Kärvath#2026");
    EXPECT_EQ(login->database, "");
}

TEST(StandinDecode, BatchesAndPreparedStatementsGiveTheirText) {
    // A TDS 7.4 batch: ALL_HEADERS (total length 22, one transaction header) then UCS-2 text.
    tds::Bytes batch = {22, 0, 0, 0, 18, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    for (char16_t ch : utf8ToUtf16("USE 销售库")) {
        batch.push_back(static_cast<std::uint8_t>(ch));
        batch.push_back(static_cast<std::uint8_t>(ch >> 8));
    }
    // The TDS version decides whether the batch must begin with ALL_HEADERS, so the same packet
    // type is parsed differently per version.
    const auto r = decodeRequest(tds::kSqlBatch, batch, tds::kTds74);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, DecodedRequest::Kind::SqlBatch);
    EXPECT_EQ(r->sql, "USE 销售库");
    // Without ALL_HEADERS the same bytes are not a 7.4 batch, but are a 7.1 one.
    const tds::Bytes bare(batch.begin() + 22, batch.end());
    EXPECT_EQ(decodeRequest(tds::kSqlBatch, bare, tds::kTds71)->sql, "USE 销售库");
    // A login packet type is not a request this decoder accepts, so it yields nothing rather than
    // a decoded request.
    EXPECT_FALSE(decodeRequest(tds::kLogin7, {1, 2, 3}, tds::kTds74));
}

TEST(StandinDecode, EveryAnswerEndsWithDone) {
    State state = State::withSystemDatabases();
    // The list includes an unknown database, text that is not SQL and an empty batch. Even error
    // answers must still end in a DONE token.
    const char* batches[] = {"SELECT count(NAME) FROM MASTER.DBO.SYSDATABASES", "USE Nowhere",
                             "nonsense", "", "DBCC SHRINKFILE (N'mastlog' , 0, TRUNCATEONLY)"};
    for (std::uint32_t version : {tds::kTds71, tds::kTds74}) {
        // The DONE token is 9 bytes before TDS 7.2 and 13 from 7.2 on, because its row count
        // widens from 4 to 8 bytes. The token byte 0xFD must therefore sit exactly that far from
        // the end.
        const std::size_t doneSize = version >= tds::kTds72 ? 13 : 9;
        for (const char* sql : batches) {
            const auto answer = answerBatch(sql, state, version);
            ASSERT_GE(answer.size(), doneSize) << sql;
            EXPECT_EQ(answer[answer.size() - doneSize], 0xFD) << sql;
        }
    }
}

TEST(StandinStateFile, DemoStateLoads) {
    Faults faults;
    std::string error;
    const auto state = loadStateFile(STANDIN_DEMO_INI, &faults, &error);
    ASSERT_TRUE(state) << error;
    ASSERT_EQ(state->logins.size(), 1u);
    EXPECT_EQ(state->logins[0].user, "sa");
    EXPECT_EQ(state->logins[0].password, "Karvath#2026");
    std::vector<std::string> names;
    for (const Database& d : state->databases) names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"master", "tempdb", "model", "msdb", "Shop",
                                               "销售库", "Archive", "HR", "Legacy"}));
    // The lookup is given "shop" for the database named Shop, so finding it relies on the
    // case-insensitive name match.
    const Database* shop = state->findDatabase("shop");
    ASSERT_TRUE(shop);
    ASSERT_EQ(shop->files.size(), 2u);
    EXPECT_EQ(shop->files[1].realFile, "Shop_log.ldf");
    // The arithmetic: 1.2 × 1024³ bytes / 8192 bytes per page = 157286.4, which is rounded up to
    // 157287.
    EXPECT_EQ(shop->files[1].sizePages, 157287);  // 1.2 GB, rounded up to whole pages
    EXPECT_EQ(shop->files[1].minPages, 128);
    EXPECT_EQ(shop->files[1].activePages, 2560);
    EXPECT_EQ(state->findDatabase("Archive")->recovery, Recovery::Simple);
    EXPECT_EQ(state->findDatabase("Archive")->files[1].sizePages, 3);
    EXPECT_EQ(state->findDatabase("Archive")->logReuseWait, "ACTIVE_TRANSACTION");
    EXPECT_EQ(shop->logBackups, 12);
    EXPECT_TRUE(state->findDatabase("Legacy")->logShippingPrimary);
    EXPECT_TRUE(state->findDatabase("HR")->findFile("HR_Journal"));
    EXPECT_EQ(state->findDatabase("Legacy")->files[1].physicalPath, "D:\\Data\\Legacy_Log.LDF");
    // The demo file defines no per-statement faults, so the list stays empty.
    EXPECT_TRUE(faults.statements.empty());
}

TEST(StandinStateFile, FaultsAndDefaults) {
    Faults faults;
    std::string error;
    // The faults section mixes switches with per-statement rules written as NUMBER | PATTERN. The
    // database has no [file] entries, so its files must come from defaults.
    const auto state = parseState(
        "[database]\nname = Tiny\nid = 42\nrecovery = bulk_logged\n"
        "[faults]\nrefuse_logins = true\nlogin_delay_ms = 250\ndrop_after_statements = 3\n"
        "delay = 2000 | DBCC SHRINKFILE\ndeny_regex = 15247 | ^alter\n"
        "drop_connection = USE \ndrop_database = Tiny | count(NAME)\nrefuse_batches = true\n",
        &faults, &error);
    ASSERT_TRUE(state) << error;
    // No login section is given, so the built-in sa login is the only one.
    EXPECT_EQ(state->logins.size(), 1u);  // the built-in sa login when none is given
    const Database* tiny = state->findDatabase("Tiny");
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->id, 42);
    EXPECT_EQ(tiny->recovery, Recovery::BulkLogged);
    ASSERT_EQ(tiny->files.size(), 2u);
    // Without [file] sections, a database still gets two files, and the second is a log named
    // after the database plus _log.
    EXPECT_EQ(tiny->files[1].logicalName, "Tiny_log");
    EXPECT_TRUE(faults.refuseLogins);
    EXPECT_EQ(faults.loginDelayMs, 250);
    EXPECT_EQ(faults.dropAfterStatements, 3);
    EXPECT_TRUE(faults.refuseBatches);
    // Only the four pattern rules (delay, deny_regex, drop_connection, drop_database) become
    // statement faults, kept in file order; the other keys set plain fields.
    ASSERT_EQ(faults.statements.size(), 4u);
    EXPECT_EQ(faults.statements[0].action, StatementFault::Action::Delay);
    EXPECT_EQ(faults.statements[0].delayMs, 2000);
    EXPECT_EQ(faults.statements[0].pattern, "DBCC SHRINKFILE");
    // deny_regex marks its pattern as a regular expression and takes its leading number as the
    // error to return.
    EXPECT_TRUE(faults.statements[1].regex);
    EXPECT_EQ(faults.statements[1].errorNumber, 15247);
    EXPECT_EQ(faults.statements[2].action, StatementFault::Action::DropConnection);
    // drop_database names the database to drop before the pipe, and the pattern follows it.
    EXPECT_EQ(faults.statements[3].database, "Tiny");
}

TEST(StandinStateFile, WhatTheCatalogueTellsBesidesFiles) {
    std::string error;
    // Values are written in lower case here but read back upper case, and the snapshot names a
    // database that comes before it.
    const auto state = parseState(
        "[database]\nname = Shop\nstate = offline\nlog_backups = 3\nlog_reuse_wait = log_backup\n"
        "[database]\nname = Moved\nread_only = true\nmirrored = yes\nid = 40\n"
        "[database]\nname = Shop_snap\nsnapshot_of = Shop\n"
        "[database]\nname = Ag\navailability_group = true\nlog_shipping_primary = true\n",
        nullptr, &error);
    ASSERT_TRUE(state) << error;
    const Database* shop = state->findDatabase("Shop");
    ASSERT_TRUE(shop);
    EXPECT_EQ(shop->stateDesc, "OFFLINE");
    EXPECT_EQ(shop->logBackups, 3);
    EXPECT_EQ(shop->logReuseWait, "LOG_BACKUP");
    EXPECT_FALSE(shop->readOnly);
    const Database* moved = state->findDatabase("Moved");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->id, 40);  // a later id keeps what was set before it
    EXPECT_TRUE(moved->readOnly);
    // A mirrored database gets a non-empty mirroring GUID, and a database in an availability group
    // gets a non-empty replica id. The tests check only that these are set, not their values.
    EXPECT_FALSE(moved->mirroringGuid.empty());
    const Database* snap = state->findDatabase("Shop_snap");
    ASSERT_TRUE(snap);
    // A snapshot takes its source's id and is read-only without saying so.
    EXPECT_EQ(snap->sourceDatabaseId, shop->id);
    EXPECT_TRUE(snap->readOnly);
    const Database* ag = state->findDatabase("Ag");
    ASSERT_TRUE(ag);
    EXPECT_FALSE(ag->replicaId.empty());
    EXPECT_TRUE(ag->logShippingPrimary);
    // A database that sets neither state nor log_reuse_wait gets ONLINE and NOTHING.
    EXPECT_EQ(ag->stateDesc, "ONLINE");
    EXPECT_EQ(ag->logReuseWait, "NOTHING");
}

TEST(StandinStateFile, TheVolumeTheFilesLiveOn) {
    std::string error;
    const auto state = parseState(
        "[volume]\navailable_bytes = 1000\ntotal_bytes = 5000\n"
        "[database]\nname = Shop\nvolume_available_bytes = 7\n[database]\nname = Other\n",
        nullptr, &error);
    ASSERT_TRUE(state) << error;
    EXPECT_EQ(state->volumeAvailableBytes, 1000);
    EXPECT_EQ(state->volumeTotalBytes, 5000);
    EXPECT_EQ(state->findDatabase("Shop")->volumeAvailableBytes, 7);
    // A database without its own volume_available_bytes holds -1, while the server-wide volume
    // values stay on State.
    EXPECT_EQ(state->findDatabase("Other")->volumeAvailableBytes, -1);
    // An unknown key in [volume] and a negative byte count both make parsing fail.
    EXPECT_FALSE(parseState("[volume]\nfree = 1\n", nullptr, &error));
    EXPECT_FALSE(parseState("[volume]\navailable_bytes = -1\n", nullptr, &error));
}

TEST(StandinStateFile, ErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"[database]\nrecovery = FULL\n", "line 2: name must come first in [database]"},
        {"[database]\nname = A\nrecovery = PARTIAL\n", "line 3: recovery must be"},
        {"[file]\ntype = LOG\n", "line 1: [file] before any [database]"},
        {"[database]\nname = A\n[file]\ntype = LOG\nsize = lots\n", "line 5: bad size lots"},
        {"[database]\nname = A\n[database]\nname = a\n", "line 4: duplicate database a"},
        {"[faults]\ndelay = soon | USE\n", "line 2: expected NUMBER | PATTERN"},
        {"[nonsense]\n", "line 1: unknown section [nonsense]"},
        {"[database]\nname = A\nsnapshot_of = B\n", "line 3: snapshot_of names no earlier"},
        {"[database]\nname = A\nlog_backups = -1\n", "line 3: log_backups must be a count"},
        {"[database]\nname = A\nmirrored = maybe\n", "line 3: expected true or false"},
    };
    for (const Case& k : cases) {
        std::string error;
        EXPECT_FALSE(parseState(k.text, nullptr, &error)) << k.text;
        // rfind with position 0 only matches at the start, so each error only has to begin with
        // the expected text, line number included.
        EXPECT_EQ(error.rfind(k.error, 0), 0u) << error;
    }
}

}  // namespace
}  // namespace karvath::standin
